#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

namespace platform {
class MainLoop;
class Process;
class SerialWorker;
} // namespace platform

// Finds the now-playing helper program among the application's own folders.
namespace NowPlayingHelperFiles {

inline constexpr const char* kProgramName = "tessaly-now-playing";

// The helper beside the executable in `executableDirectory`, else in "../libexec/tessaly", else
// in "../tools" (the build tree); none when it is nowhere.
[[nodiscard]] std::optional<std::filesystem::path>
locate(const std::filesystem::path& executableDirectory);

// The folder of the running program.
std::filesystem::path executableDirectory();

} // namespace NowPlayingHelperFiles

// The long-running helper that reports what the session's media players play: one line per change
// on its standard output ("NIL", or a JSON object with a "payload"), and commands, one per line,
// on its standard input ("set_time 83.250", "toggle_play_pause", "previous_track", "next_track").
//
// start(), stop(), send() and the setting of the callbacks belong to the main thread. `onLine`
// runs on the helper's serial worker "quaystone.tessaly.now-playing", in the order the helper
// printed its lines; `onExit` runs on the main loop. Every handler holds the helper weakly.
class NowPlayingHelper final : public std::enable_shared_from_this<NowPlayingHelper> {
public:
    struct Program {
        std::filesystem::path executable;
        std::vector<std::string> arguments;
    };
    // Finds the program each time a helper starts; none: start() fails.
    using Locator = std::function<std::optional<Program>()>;

    // The default locator runs the program found by NowPlayingHelperFiles.
    // Its exits are reported on `loop`.
    [[nodiscard]] static std::shared_ptr<NowPlayingHelper> make(platform::MainLoop& loop,
                                                                Locator locator = {});
    ~NowPlayingHelper();
    NowPlayingHelper(const NowPlayingHelper&) = delete;
    NowPlayingHelper& operator=(const NowPlayingHelper&) = delete;

    using LineHandler = std::function<void(std::optional<std::string> line)>;
    // Called once per non-empty line: its bytes without the LF, or no value for "NIL". Set by
    // the owner before start() and cleared before stop().
    void setOnLine(LineHandler handler);
    // Called when the running helper ended on its own (never after stop()).
    std::function<void()> onExit;

    // Launches a helper; true when a new process runs. False while one runs already, when the
    // program is not found or cannot be launched.
    bool start();
    // Ends the running helper, if any; its remaining output is dropped.
    void stop();
    // Writes one command line to the running helper; dropped when none runs.
    void send(const std::string& command);

    bool isRunning() const;

    // The rule for one output line, exposed for tests: none to skip it, a value holding none
    // for "NIL", else the line's bytes.
    static std::optional<std::optional<std::string>> classify(std::string line);

private:
    NowPlayingHelper(platform::MainLoop& loop, Locator locator);
    void processEnded(unsigned generation);

    // What the queue's work needs, shared with it so that no work on the queue ever holds the
    // helper (and with it the queue) itself: a queue must not be destroyed by its own work.
    struct Channel {
        std::mutex mutex; // onLine is set on the main thread and called on the queue
        LineHandler onLine;
        // Tells lines of a stopped process from those of the current one.
        std::atomic<unsigned> generation{0};
        void take(std::string line, unsigned generation);
    };

    platform::MainLoop* mLoop;
    Locator mLocator;
    std::shared_ptr<platform::Process> mProcess;
    std::shared_ptr<Channel> mChannel = std::make_shared<Channel>();
    std::unique_ptr<platform::SerialWorker> mQueue;
};

} // namespace tessaly
