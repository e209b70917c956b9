#include "Platform/Graphics/IsolatedDecoder.hpp"

#include "Platform/Foundation/Paths.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/Foundation/RegularFile.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly::platform {

namespace {

// Never destroyed: decodes on threads that are never joined may still log while the process
// exits, after the static objects have gone.
const Log& pictureLog() {
    static const auto* shared = new Log("quaystone.tessaly", "pictures");
    return *shared;
}

// No picture file we read is larger than this (as decodeImageFile holds it).
constexpr std::int64_t kMaxPictureFileSize = std::int64_t(1) << 30;

// The messages on the socket between tessaly and the decoder program (a SOCK_SEQPACKET pair, so
// each is read whole or not at all), each with at most one descriptor: the picture's file with a
// request, the pixels' memory file with an answer that has pixels.
constexpr std::uint32_t kRequestMark = 0x74707251; // "tprQ"
constexpr std::uint32_t kAnswerMark = 0x74707241;  // "tprA"

// The longest path a request carries, with its terminating zero.
constexpr std::size_t kMaxRequestPath = 4096;

struct Request {
    std::uint32_t mark = kRequestMark;
    std::int32_t maxPixelSize = 0;
    std::int64_t maxPixels = 0;
    std::uint8_t layout = 0;
    std::uint8_t alphaMode = 0;
    std::uint8_t videoFrame = 0; // 1: the file is a video, and its first frame is wanted
    // With no descriptor: the path of the file, which the program opens itself (a file on a share
    // that hangs then holds the program, under its time limit, and never the asking thread).
    char path[kMaxRequestPath] = "";
};

constexpr std::int32_t kPixelsFollow = -1;

struct Answer {
    std::uint32_t mark = kAnswerMark;
    std::int32_t outcome = kPixelsFollow; // else the ImageError::Case the program refused with
    std::int32_t width = 0, height = 0;
    std::uint64_t bytesPerRow = 0;
    std::uint8_t layout = 0, alphaMode = 0, colorSpace = 0;
    char message[480] = "";
};

// Closes a descriptor it owns.
struct Descriptor {
    int value = -1;
    explicit Descriptor(int value = -1) : value(value) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int next = -1) {
        if (value >= 0) ::close(value);
        value = next;
    }
};

bool sendMessage(int socket, const void* data, std::size_t size, int descriptor) {
    iovec piece{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        return sent == ssize_t(size);
    }
}

// One message of exactly `size` bytes, with the descriptor it carried (if any) in `descriptor`:
// 1; the peer closed the socket: 0; anything else (an error, a message of another size): -1.
int receiveMessage(int socket, void* data, std::size_t size, Descriptor& descriptor) {
    iovec piece{data, size};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received;
    do {
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    descriptor.reset();
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int passed = -1;
            std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (descriptor.value < 0) descriptor.reset(passed);
            else ::close(passed);
        }
    }
    if (received == 0) return 0;
    if (received != ssize_t(size) || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) return -1;
    return 1;
}

void copyMessage(char (&into)[480], const std::string& text) {
    std::snprintf(into, sizeof into, "%s", text.c_str());
}

bool readWhole(int descriptor, std::span<std::uint8_t> into) {
    std::size_t filled = 0;
    while (filled < into.size()) {
        const ssize_t count = ::pread(descriptor, into.data() + filled, into.size() - filled, off_t(filled));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        filled += std::size_t(count);
    }
    return true;
}

bool writeWhole(int descriptor, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += std::size_t(count);
    }
    return true;
}

std::string describe(const ProcessTermination& ending, const IsolatedDecoderLimits& limits) {
    if (ending.reason == ProcessTermination::Reason::exit)
        return "the picture decoder ended with status " + std::to_string(ending.status);
    switch (ending.status) {
    case SIGXCPU:
        return "the picture decoder used more than its " + std::to_string(limits.cpuSeconds) +
               " s of processor time";
    case SIGSEGV:
    case SIGBUS:
    case SIGABRT:
        return std::string("the picture decoder crashed (") + ::strsignal(ending.status) +
               "), perhaps out of its " + std::to_string(limits.memoryBytes >> 20) + " MB of memory";
    default: return std::string("the picture decoder was ended by ") + ::strsignal(ending.status);
    }
}

// A reply's pixels, read from its memory file; none when the reply does not describe pixels
// the file holds.
std::optional<Bitmap> pixelsOf(const Answer& answer, int pixels) {
    if (pixels < 0 || answer.width <= 0 || answer.height <= 0 || answer.width > kMaxImageSide ||
        answer.height > kMaxImageSide || std::int64_t(answer.width) * answer.height > kMaxImagePixels ||
        answer.bytesPerRow < std::uint64_t(answer.width) * 4 ||
        answer.bytesPerRow > std::uint64_t(answer.width) * 4 + 64 || answer.layout > 1 || answer.alphaMode > 1 ||
        answer.colorSpace > 1)
        return std::nullopt;
    struct stat status {};
    const std::uint64_t size = answer.bytesPerRow * std::uint64_t(answer.height);
    if (::fstat(pixels, &status) != 0 || std::uint64_t(status.st_size) < size) return std::nullopt;
    Bitmap bitmap(answer.width, answer.height, std::size_t(answer.bytesPerRow),
                  {.layout = PixelLayout(answer.layout),
                   .alphaMode = AlphaMode(answer.alphaMode),
                   .colorSpace = ColorSpace(answer.colorSpace)});
    if (!readWhole(pixels, bitmap.bytes())) return std::nullopt;
    return bitmap;
}

// What came of one request.
struct Exchange {
    Answer reply;
    Descriptor pixels;
    int received = -1; // as receiveMessage gives it; -1 also when the request could not be sent
    bool late = false; // no answer within the real time allowed
};

// Sends the request with its file and waits for the answer, at most `wallSeconds`.
void exchangeWith(int socket, const Request& request, int file, double wallSeconds, Exchange& exchange) {
    if (!sendMessage(socket, &request, sizeof request, file)) return;
    pollfd ready{.fd = socket, .events = POLLIN, .revents = 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int polled = ::poll(&ready, 1, int(std::max<std::int64_t>(left.count(), 0)));
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
            exchange.late = true;
            return;
        }
        break;
    }
    exchange.received = receiveMessage(socket, &exchange.reply, sizeof exchange.reply, exchange.pixels);
}

// The error a caller gets for a program that gave no usable answer: a limit it ran into is
// tooLarge (as a picture refused for its size), anything else a damaged picture.
std::pair<ImageError::Case, std::string> whyItFailed(const Exchange& exchange,
                                                     const std::optional<ProcessTermination>& ending,
                                                     const IsolatedDecoderLimits& limits) {
    if (exchange.late)
        return {ImageError::Case::tooLarge, "the picture decoder took longer than " +
                                                std::to_string(int(std::ceil(limits.wallSeconds))) +
                                                " s and was ended"};
    const bool signalled = ending && ending->reason == ProcessTermination::Reason::uncaughtSignal;
    if (ending && (signalled || exchange.received <= 0))
        return {signalled && ending->status == SIGXCPU ? ImageError::Case::tooLarge : ImageError::Case::corruptData,
                describe(*ending, limits)};
    return {ImageError::Case::corruptData, "the picture decoder answered nonsense"};
}

// The decoder program's side -----------------------------------------------------------------

// A sanitizer's shadow memory is itself terabytes of data and address space: an instrumented
// program keeps its time limits only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLimitsMemory = false;
#else
constexpr bool kLimitsMemory = true;
#endif

void applyLimits(const IsolatedDecoderLimits& limits) {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none); // a decoder ended by its limits leaves no core of its memory
    if (!kLimitsMemory) return;
    const rlim_t data = rlim_t(std::max<std::int64_t>(limits.memoryBytes, 1 << 20));
    const rlimit dataLimit{data, data};
    ::setrlimit(RLIMIT_DATA, &dataLimit);
    // The address space also holds the libraries, thread stacks and malloc's reserved arenas,
    // which cost no memory; it is bounded well above the data for what no data limit counts.
    const rlim_t space = 2 * data + (rlim_t(1) << 31);
    const rlimit spaceLimit{space, space};
    ::setrlimit(RLIMIT_AS, &spaceLimit);
}

// Processor time is counted over the program's life: each picture may use `seconds` more than
// was used before it. Past that the kernel ends the program with SIGXCPU.
void allowProcessorTime(int seconds) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double used = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    const rlimit limit{rlim_t(std::ceil(used)) + rlim_t(std::max(seconds, 1)), RLIM_INFINITY};
    ::setrlimit(RLIMIT_CPU, &limit);
}

// Puts the pixels of `bitmap` in a memory file for the answer, which describes them.
void answerWith(const Bitmap& bitmap, Answer& reply, Descriptor& pixels) {
    pixels.reset(::memfd_create("tessaly-pixels", MFD_CLOEXEC));
    if (pixels.value < 0 || !writeWhole(pixels.value, bitmap.bytes()))
        throw ImageError(ImageError::Case::tooLarge,
                         std::string("no memory file for the pixels: ") + std::strerror(errno));
    reply.width = bitmap.width();
    reply.height = bitmap.height();
    reply.bytesPerRow = bitmap.bytesPerRow();
    reply.layout = std::uint8_t(bitmap.layout());
    reply.alphaMode = std::uint8_t(bitmap.alphaMode());
    reply.colorSpace = std::uint8_t(bitmap.colorSpace());
}

// Decodes the picture of `file` into a memory file handed back with the answer.
Answer answer(const Request& request, int file, Descriptor& pixels,
              const IsolatedDecoder::VideoFrameReader& readVideoFrame) {
    Answer reply;
    try {
        struct stat status {};
        if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode))
            throw ImageError(ImageError::Case::unreadableFile, "the picture is not a regular file");
        if (request.videoFrame != 0) {
            if (!readVideoFrame)
                throw ImageError(ImageError::Case::unsupportedFormat, "this decoder reads no videos");
            const Bitmap frame = readVideoFrame(file, request.maxPixelSize);
            answerWith(frame, reply, pixels);
            return reply;
        }
        if (status.st_size > kMaxPictureFileSize)
            throw ImageError(ImageError::Case::tooLarge, "the file is too large to be a picture we read");
        // Mapped, whatever its size: a file cut short meanwhile ends this program only.
        const std::size_t size = std::size_t(status.st_size);
        void* mapped = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0) : nullptr;
        if (mapped == MAP_FAILED)
            throw ImageError(ImageError::Case::unreadableFile,
                             std::string("cannot read the picture: ") + std::strerror(errno));
        struct Unmapper {
            void* address;
            std::size_t size;
            ~Unmapper() {
                if (address) ::munmap(address, size);
            }
        } unmapper{mapped, size};
        const Bitmap bitmap = decodeImage(std::span(static_cast<const std::uint8_t*>(mapped), size),
                                          {.maxPixelSize = request.maxPixelSize,
                                           .layout = PixelLayout(request.layout),
                                           .alphaMode = AlphaMode(request.alphaMode),
                                           .maxPixels = request.maxPixels});
        answerWith(bitmap, reply, pixels);
    } catch (const ImageError& error) {
        pixels.reset();
        reply.outcome = std::int32_t(error.which);
        copyMessage(reply.message, error.what());
    } catch (const std::bad_alloc&) {
        pixels.reset();
        reply.outcome = std::int32_t(ImageError::Case::tooLarge);
        copyMessage(reply.message, "not enough memory to decode the picture");
    }
    return reply;
}

} // namespace

// A running decoder program and our end of its socket.
struct IsolatedDecoder::Program {
    std::shared_ptr<Process> process;
    int socket = -1;
    int served = 0;
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (socket >= 0) ::close(socket);
        if (process) process->kill();
    }
};

IsolatedDecoder::IsolatedDecoder(Options options) : mOptions(std::move(options)) {}

IsolatedDecoder::~IsolatedDecoder() = default;

int IsolatedDecoder::programCount() const {
    std::lock_guard lock(mMutex);
    return mRunning;
}

std::unique_ptr<IsolatedDecoder::Program> IsolatedDecoder::launch() {
    if (mOptions.program.empty())
        throw ImageError(ImageError::Case::unreadableFile,
                         std::string("the picture decoder (") + kProgramName + ") is not installed");
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        throw ImageError(ImageError::Case::unreadableFile,
                         std::string("no socket for the picture decoder: ") + std::strerror(errno));
    auto program = std::make_unique<Program>();
    program->socket = ends[0];
    const Descriptor childEnd(ends[1]);
    std::vector<std::string> arguments = {"--memory-bytes", std::to_string(mOptions.limits.memoryBytes),
                                          "--cpu-seconds", std::to_string(mOptions.limits.cpuSeconds)};
    arguments.insert(arguments.end(), mOptions.extraArguments.begin(), mOptions.extraArguments.end());
    try {
        program->process = Process::launch({.executable = mOptions.program,
                                            .arguments = std::move(arguments),
                                            .standardInput = ProcessStream::descriptor,
                                            .standardOutput = ProcessStream::null,
                                            .standardError = ProcessStream::inherit,
                                            .inputDescriptor = childEnd.value});
    } catch (const ProcessError& error) {
        throw ImageError(ImageError::Case::unreadableFile,
                         std::string("the picture decoder cannot be started: ") + error.what());
    }
    // A program still held in a file that hangs when the application quits is ended with it.
    ProgramAnswer::endAtQuit(program->process);
    return program;
}

std::unique_ptr<IsolatedDecoder::Program> IsolatedDecoder::acquire() {
    std::unique_lock lock(mMutex);
    for (;;) {
        mReleased.wait(lock, [&] { return !mIdle.empty() || mRunning < mOptions.maxPrograms; });
        if (mIdle.empty()) break;
        auto program = std::move(mIdle.back());
        mIdle.pop_back();
        if (program->process->isRunning()) return program;
        --mRunning; // ended while idle (its idle time ran out): replaced below
    }
    ++mRunning;
    lock.unlock();
    try {
        return launch();
    } catch (...) {
        lock.lock();
        --mRunning;
        mReleased.notify_one();
        throw;
    }
}

void IsolatedDecoder::release(std::unique_ptr<Program> program) {
    std::lock_guard lock(mMutex);
    mIdle.push_back(std::move(program));
    mReleased.notify_one();
}

void IsolatedDecoder::retire(std::unique_ptr<Program> program) {
    program.reset();
    std::lock_guard lock(mMutex);
    --mRunning;
    mReleased.notify_one();
}

Bitmap IsolatedDecoder::decodeFile(const std::filesystem::path& path, const DecodeOptions& options) {
    // Opened here without blocking, so a FIFO in a picture's place is refused at once; the
    // program gets the open file and never the path.
    const RegularFile file = RegularFile::open(path);
    if (!file) throw ImageError(ImageError::Case::unreadableFile, file.problem(path));
    if (file.size() > kMaxPictureFileSize)
        throw ImageError(ImageError::Case::tooLarge, path.string() + " is too large to be a picture we read");
    return decodeDescriptor(file.descriptor(), options, path.string());
}

Bitmap IsolatedDecoder::decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    if (!sniffImageFormat(bytes))
        throw ImageError(ImageError::Case::unsupportedFormat, "the data is no picture format we read");
    const Descriptor file(::memfd_create("tessaly-picture", MFD_CLOEXEC));
    if (file.value < 0 || !writeWhole(file.value, bytes))
        throw ImageError(ImageError::Case::tooLarge, std::string("no memory file for the picture: ") + std::strerror(errno));
    return decodeDescriptor(file.value, options, "a picture of " + std::to_string(bytes.size()) + " bytes");
}

Bitmap IsolatedDecoder::decodeVideoFrameFile(const std::filesystem::path& path, int maxPixelSize) {
    // Opened and checked by the program, not here: a video's file is read by FFmpeg there
    // anyway, and a share that hangs in the open then holds the program under its time limit.
    // The path is made absolute without asking the file system.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    const std::string text = error ? path.string() : absolute.string();
    if (text.empty() || text.size() >= kMaxRequestPath || text.find('\0') != std::string::npos)
        throw ImageError(ImageError::Case::unreadableFile, "cannot open " + path.string() + ": no such path");
    return decodeDescriptor(-1, {.maxPixelSize = maxPixelSize}, path.string(), true, text);
}

Bitmap IsolatedDecoder::decodeDescriptor(int file, const DecodeOptions& options, const std::string& name,
                                         bool videoFrame, const std::string& path) {
    Request request{.maxPixelSize = options.maxPixelSize,
                    .maxPixels = options.maxPixels,
                    .layout = std::uint8_t(options.layout),
                    .alphaMode = std::uint8_t(options.alphaMode),
                    .videoFrame = std::uint8_t(videoFrame ? 1 : 0)};
    if (file < 0) std::snprintf(request.path, sizeof request.path, "%s", path.c_str());
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<Program> program;
        try {
            program = acquire();
        } catch (const ImageError& error) {
            pictureLog().error(name + ": " + error.what());
            throw;
        }
        const bool reused = program->served++ > 0;
        Exchange exchange;
        exchangeWith(program->socket, request, file, mOptions.limits.wallSeconds, exchange);
        const Answer& reply = exchange.reply;
        if (exchange.received == 1 && reply.mark == kAnswerMark) {
            if (reply.outcome == kPixelsFollow) {
                if (auto bitmap = pixelsOf(reply, exchange.pixels.value)) {
                    release(std::move(program));
                    return std::move(*bitmap);
                }
            } else if (reply.outcome >= 0 && reply.outcome <= int(ImageError::Case::writeFailed)) {
                release(std::move(program));
                throw ImageError(ImageError::Case(reply.outcome),
                                 std::string(reply.message, strnlen(reply.message, sizeof reply.message)));
            }
        }
        // The program is stuck, gone or talking nonsense: it is ended and never used again.
        auto process = program->process;
        retire(std::move(program));
        const auto ending = process->waitFor(2.0);
        // A program that had ended on its own while idle, before it read the picture, is
        // replaced once.
        if (!exchange.late && reused && attempt == 0 && exchange.received <= 0 && ending && ending->succeeded())
            continue;
        const auto [which, reason] = whyItFailed(exchange, ending, mOptions.limits);
        pictureLog().error(name + ": " + reason);
        throw ImageError(which, reason);
    }
}

std::optional<std::filesystem::path> IsolatedDecoder::locateProgram(const std::filesystem::path& executableDirectory) {
    return Paths::helperProgram(executableDirectory, kProgramName);
}

std::shared_ptr<IsolatedDecoder> IsolatedDecoder::makeForThisProgram() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto program = error ? std::nullopt : locateProgram(executable.parent_path());
    if (!program)
        pictureLog().error(std::string("no ") + kProgramName + " beside " + executable.string() +
                           ": pictures from outside cannot be read");
    return std::make_shared<IsolatedDecoder>(Options{.program = program.value_or("")});
}

int IsolatedDecoder::serve(int socket, const IsolatedDecoderLimits& limits, double idleSeconds,
                           const std::function<void()>& beforeEachPicture,
                           const VideoFrameReader& readVideoFrame) {
    applyLimits(limits);
    for (;;) {
        pollfd ready{.fd = socket, .events = POLLIN, .revents = 0};
        const int polled = ::poll(&ready, 1, int(idleSeconds * 1000));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return 0; // idle long enough: tessaly starts another when it needs one
        Request request;
        Descriptor file;
        const int received = receiveMessage(socket, &request, sizeof request, file);
        if (received == 0) return 0;
        if (received < 0 || request.mark != kRequestMark) return 2;
        request.path[kMaxRequestPath - 1] = '\0';
        if (file.value < 0 && request.path[0] == '\0') return 2;
        allowProcessorTime(limits.cpuSeconds);
        if (beforeEachPicture) beforeEachPicture();
        Descriptor pixels;
        Answer reply;
        if (file.value >= 0) {
            reply = answer(request, file.value, pixels, readVideoFrame);
        } else if (const RegularFile opened = RegularFile::open(request.path)) {
            // Opened here, not by the caller: a share that hangs in the open holds this
            // program under its limits; a FIFO in the file's place is refused at once.
            reply = answer(request, opened.descriptor(), pixels, readVideoFrame);
        } else {
            reply.outcome = std::int32_t(ImageError::Case::unreadableFile);
            copyMessage(reply.message, opened.problem(request.path));
        }
        file.reset();
        if (!sendMessage(socket, &reply, sizeof reply, pixels.value)) return 0;
    }
}

} // namespace tessaly::platform
