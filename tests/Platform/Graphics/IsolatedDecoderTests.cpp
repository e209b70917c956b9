#include "Platform/Graphics/IsolatedDecoder.hpp"

#include "Platform/Foundation/Log.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

// Pictures decoded through the real decoder program: the same pixels and errors as in this
// process, and a program that runs out of its memory, processor time or real time ends with an
// error for the caller, never a hang.

namespace tessaly::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path decoderProgram() {
    return std::filesystem::path(TESSALY_TOOLS_DIR) / IsolatedDecoder::kProgramName;
}

Bitmap fourColours(int width, int height) {
    Bitmap bitmap(width, height, {PixelLayout::rgba, AlphaMode::straight, ColorSpace::sRGB});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.setPixel(x, y, y < height / 2 ? (x < width / 2 ? Rgba8{220, 30, 30, 255} : Rgba8{30, 200, 40, 128})
                                                 : (x < width / 2 ? Rgba8{30, 40, 210, 255} : Rgba8{240, 220, 20, 255}));
    return bitmap;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(IsolatedDecoder, GivesThePixelsAndErrorsOfDecodingInProcess) {
    const testing::TemporaryDirectory folder;
    IsolatedDecoder decoder({.program = decoderProgram()});
    struct Case {
        const char* name;
        Bytes bytes;
        DecodeOptions options;
    };
    const Bitmap picture = fourColours(96, 64);
    const Case cases[] = {
        {"png", encodeImage(picture, ImageFormat::png), {}},
        {"png as a thumbnail for drawing", encodeImage(picture, ImageFormat::png),
         {.maxPixelSize = 24, .layout = PixelLayout::bgra, .alphaMode = AlphaMode::premultiplied}},
        {"jpeg", encodeImage(picture, ImageFormat::jpeg), {}},
        {"jpeg as a thumbnail", encodeImage(picture, ImageFormat::jpeg), {.maxPixelSize = 40}},
        {"heic", encodeImage(picture, ImageFormat::heic), {.layout = PixelLayout::bgra}},
    };
    for (const auto& c : cases) {
        const Bitmap expected = decodeImage(c.bytes, c.options);
        EXPECT_EQ(decoder.decode(c.bytes, c.options), expected) << c.name;
        const auto path = folder / "picture";
        writeFile(path, c.bytes);
        EXPECT_EQ(decoder.decodeFile(path, c.options), expected) << c.name;
    }
    // One program served every picture.
    EXPECT_EQ(decoder.programCount(), 1);

    Bytes damaged = encodeImage(picture, ImageFormat::png);
    damaged.resize(damaged.size() / 2);
    writeFile(folder / "damaged.png", damaged);
    writeFile(folder / "notes.png", {'n', 'o', 't', 'e', 's'});
    ::mkfifo((folder / "fifo.png").c_str(), 0600);
    for (const auto& path : {folder / "damaged.png", folder / "notes.png", folder / "missing.png", folder / "fifo.png",
                             folder.path()}) {
        std::optional<ImageError::Case> inProcess, isolated;
        try {
            (void)decodeImageFile(path);
        } catch (const ImageError& error) {
            inProcess = error.which;
        }
        try {
            (void)decoder.decodeFile(path);
        } catch (const ImageError& error) {
            isolated = error.which;
        }
        ASSERT_TRUE(inProcess) << path;
        EXPECT_EQ(isolated, inProcess) << path;
    }
}

// A picture whose decoding takes more memory, processor time or real time than the program is
// given: the caller gets an error, the program is replaced, and the next picture decodes.
TEST(IsolatedDecoder, EndsADecodingPastItsLimits) {
    const Bytes small = encodeImage(fourColours(64, 32), ImageFormat::png);
    // 64 MB of pixels, well within the pixels a full-size decode allows: only the program's memory
    // limit, tiny here, stops it.
    const Bytes large = encodeImage(fourColours(4096, 4096), ImageFormat::png);
    struct Case {
        const char* name;
        IsolatedDecoderLimits limits;
        std::vector<std::string> stall; // the program's test hook
        ImageError::Case which;
    };
    const Case cases[] = {
        {"memory", {.memoryBytes = 48 << 20}, {}, ImageError::Case::tooLarge},
        {"processor time", {.cpuSeconds = 1, .wallSeconds = 120}, {"--stall-for-tests", "busy"}, ImageError::Case::tooLarge},
        {"real time", {.wallSeconds = 1}, {"--stall-for-tests", "idle"}, ImageError::Case::tooLarge},
    };
    for (const auto& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (c.stall.empty()) continue; // the program is not held to memory under a sanitizer
#endif
        LogCapture log;
        IsolatedDecoder decoder({.program = decoderProgram(), .limits = c.limits, .extraArguments = c.stall});
        try {
            (void)decoder.decode(c.stall.empty() ? large : small);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const ImageError& error) {
            EXPECT_EQ(error.which, c.which) << c.name << ": " << error.what();
        }
        if (c.stall.empty()) {
            // Refused by the program itself, which goes on serving.
            EXPECT_EQ(decoder.decode(small), decodeImage(small)) << c.name;
            continue;
        }
        // The program was ended, and the log says why.
        EXPECT_EQ(decoder.programCount(), 0) << c.name;
        const auto lines = log.lines();
        EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
            return line.find("picture decoder") != std::string::npos;
        })) << c.name;
    }
}

TEST(IsolatedDecoder, ReportsAMissingProgramAsAnUnreadablePicture) {
    const Bytes small = encodeImage(fourColours(8, 8), ImageFormat::png);
    const testing::TemporaryDirectory folder;
    for (const auto& program : {std::filesystem::path(), folder / "no-such-decoder"}) {
        IsolatedDecoder decoder({.program = program});
        try {
            (void)decoder.decode(small);
            ADD_FAILURE() << program << ": decoded";
        } catch (const ImageError& error) {
            EXPECT_EQ(error.which, ImageError::Case::unreadableFile) << program;
        }
        EXPECT_EQ(decoder.programCount(), 0);
    }
    // Found from a program in the build tree, in its tools folder; from an installed one, in its
    // libexec folder or beside it.
    EXPECT_EQ(IsolatedDecoder::locateProgram(decoderProgram().parent_path().parent_path() / "tests"), decoderProgram());
    EXPECT_FALSE(IsolatedDecoder::locateProgram(folder.path()));
    const auto installed = folder / "usr/libexec/tessaly" / IsolatedDecoder::kProgramName;
    std::filesystem::create_directories(installed.parent_path());
    std::filesystem::create_directories(folder / "usr/bin");
    std::filesystem::copy_file(decoderProgram(), installed);
    EXPECT_EQ(IsolatedDecoder::locateProgram(folder / "usr/bin"), installed);
    EXPECT_EQ(IsolatedDecoder::locateProgram(installed.parent_path()), installed);
}

} // namespace
} // namespace tessaly::platform
