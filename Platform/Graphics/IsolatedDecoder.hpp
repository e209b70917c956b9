#pragma once

#include "Platform/Graphics/ImageCodec.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaly::platform {

// What one decoding in the decoder program may cost before it is ended.
struct IsolatedDecoderLimits {
    // The program's data (RLIMIT_DATA: heap and private writable mappings), for all its work. A
    // full-size picture of kMaxFullSizeImagePixels is 256 MB of pixels, held twice while its
    // layout is converted, with the decoder's own planes beside them.
    std::int64_t memoryBytes = std::int64_t(1) << 30;
    // Processor time per picture (RLIMIT_CPU, raised by this much before each one), over all of
    // the program's threads.
    int cpuSeconds = 10;
    // Real time per picture, after which the program is killed (a decoder that waits on nothing
    // uses no processor time).
    double wallSeconds = 15;
    bool operator==(const IsolatedDecoderLimits&) const = default;
};

// Decodes pictures from outside tessaly (downloads, a catalogue's thumbnails, pictures a user
// picks, other programs' icons and artwork) in a separate program, tessaly-picture-decoder, whose
// memory and processor time are limited by the kernel and whose real time is limited here: a
// picture whose work none of the codecs' own checks foresees ends that program, never tessaly.
// The file goes to the program as an open descriptor (bytes as a memory file), the pixels come
// back in a sealed memory file.
//
// Programs stay running between pictures and serve one picture at a time each; up to
// `maxPrograms` run at once (callers beyond wait for one), and one idle for a while ends by
// itself. A program that died or was killed is replaced by a new one for the next picture.
//
// A picture the program refuses throws the ImageError it gave; a program that ran out of its
// limits, crashed or could not be started throws ImageError (tooLarge for a limit, corruptData
// for a crash, unreadableFile when no program runs), with the reason in the log. Every member may
// be called from any thread.
class IsolatedDecoder {
public:
    struct Options {
        std::filesystem::path program;
        IsolatedDecoderLimits limits;
        int maxPrograms = 3;
        // After the limits, for tests of the program's own hooks.
        std::vector<std::string> extraArguments;
    };
    explicit IsolatedDecoder(Options options);
    // Ends the programs; a decoding running meanwhile must have returned.
    ~IsolatedDecoder();
    IsolatedDecoder(const IsolatedDecoder&) = delete;
    IsolatedDecoder& operator=(const IsolatedDecoder&) = delete;

    // As decodeImageFile and decodeImage.
    [[nodiscard]] Bitmap decodeFile(const std::filesystem::path& path, const DecodeOptions& options = {});
    [[nodiscard]] Bitmap decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});
    // The first frame of the video at `path`, opaque BGRA, its longer side at most `maxPixelSize`
    // (0: as it is), under the same limits. The program opens the file itself: the calling
    // thread never waits on the file system, only on the program, within its time limit. A file
    // that cannot be opened, is not a regular file, or is no video the program reads throws
    // ImageError (unreadableFile, unsupportedFormat or corruptData).
    [[nodiscard]] Bitmap decodeVideoFrameFile(const std::filesystem::path& path, int maxPixelSize = 0);

    // How many programs run now (idle or busy).
    int programCount() const;

    // A decoder of the program beside the running one, in its "../libexec/tessaly" or in the build
    // tree's "../tools", with the default limits: what a program's start-up makes once and hands
    // to everything that reads outside pictures. Without such a program (said in the log) every
    // decoding throws unreadableFile. Whoever decodes on a queue holds the decoder for the
    // decoding; its programs end with it, or when their sockets close with this process.
    [[nodiscard]] static std::shared_ptr<IsolatedDecoder> makeForThisProgram();
    static constexpr const char* kProgramName = "tessaly-picture-decoder";
    [[nodiscard]] static std::optional<std::filesystem::path>
    locateProgram(const std::filesystem::path& executableDirectory);

    // Reads the first frame of the video in an open file (descriptor), its longer side at most
    // the given size (0: as it is); throws ImageError for a file it cannot read.
    using VideoFrameReader = std::function<Bitmap(int file, int maxPixelSize)>;

    // The decoder program's side: serves requests read from `socket` until it closes (or stays
    // idle for `idleSeconds`), under `limits`, which it applies to itself first; a test's
    // `beforeEachPicture` runs under the limits before each decoding. Videos' first frames are
    // read with `readVideoFrame` (none: refused). Returns the exit status for main().
    static int serve(int socket, const IsolatedDecoderLimits& limits, double idleSeconds,
                     const std::function<void()>& beforeEachPicture = {},
                     const VideoFrameReader& readVideoFrame = {});

private:
    struct Program;
    // The file goes as `descriptor`, or, when that is -1, as `path` for the program to open.
    Bitmap decodeDescriptor(int descriptor, const DecodeOptions& options, const std::string& name,
                            bool videoFrame = false, const std::string& path = {});
    std::unique_ptr<Program> acquire();
    void release(std::unique_ptr<Program> program);
    void retire(std::unique_ptr<Program> program);
    std::unique_ptr<Program> launch();

    Options mOptions;
    mutable std::mutex mMutex;
    std::condition_variable mReleased;
    std::vector<std::unique_ptr<Program>> mIdle;
    int mRunning = 0;
};

} // namespace tessaly::platform
