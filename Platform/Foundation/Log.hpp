#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// Severity of a log message. `notice` is the default level.
enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level); // "debug", "info", "notice", "error", "fault"

struct LogRecord {
    LogLevel level = LogLevel::notice;
    std::string subsystem;
    std::string category;
    std::string message;
    bool operator==(const LogRecord&) const = default;
};

// The system log: one line per message, tagged with a subsystem ("quaystone.tessaly.wallpaper")
// and a category ("extension"). Lines go to standard error and, when a log file is set, are
// appended to it as well, each as a single write so lines of several threads never interleave.
// A line reads "<subsystem>/<category> <level>: <message>"; the file's lines start with a UTC
// time stamp. Messages are one line each: line breaks in them are written as spaces.
// Every member may be called from any thread.
class Log {
public:
    Log(std::string subsystem, std::string category);

    void debug(std::string_view message) const { write(LogLevel::debug, message); }
    void info(std::string_view message) const { write(LogLevel::info, message); }
    void notice(std::string_view message) const { write(LogLevel::notice, message); }
    void error(std::string_view message) const { write(LogLevel::error, message); }
    void fault(std::string_view message) const { write(LogLevel::fault, message); }
    void write(LogLevel level, std::string_view message) const;

    const std::string& subsystem() const { return mSubsystem; }
    const std::string& category() const { return mCategory; }

    // Messages below this level are not written out (captures still see them). Default: info.
    static void setMinimumLevel(LogLevel level);
    static LogLevel minimumLevel();
    // Also append every line to this file (created when missing); no value stops it.
    // Throws FileError when the file cannot be opened.
    static void setFile(const std::optional<std::filesystem::path>& path);

private:
    std::string mSubsystem;
    std::string mCategory;
};

// While it lives, collects every record logged in the process (of every level), for tests.
// Captures may nest; each sees the records logged during its own life.
class LogCapture {
public:
    enum class Echo { silent, toOutputs };
    // `silent` keeps the captured lines off standard error and the log file.
    explicit LogCapture(Echo echo = Echo::silent);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // The records as their standard-error lines.
    std::vector<std::string> lines() const;
    void clear();

    struct Buffer;

private:
    std::shared_ptr<Buffer> mBuffer;
};

} // namespace tessaly::platform
