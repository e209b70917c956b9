/*
 * Collects log messages from the whole process and hands each one to the live captures, standard
 * error and an optional log file. A single state object, guarded by one mutex, holds the level
 * threshold, the file descriptor and the list of capture buffers. Writing a message builds a
 * record, appends it to every registered buffer, and only then decides whether it is formatted and
 * written out. A capture registers its buffer when constructed and removes it when destroyed, so
 * it receives just the records logged in between.
 */
#include "Platform/Foundation/Log.hpp"

#include "Platform/Foundation/AtomicFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace tessaly::platform {

struct LogCapture::Buffer {
    Echo echo = Echo::silent;
    std::vector<LogRecord> records;
};

namespace {

// The mutex guards the other members and also the contents of every registered buffer. A
// descriptor of -1 means no log file is set.
struct LogState {
    std::mutex mutex;
    LogLevel minimumLevel = LogLevel::info;
    int fileDescriptor = -1;
    std::vector<std::shared_ptr<LogCapture::Buffer>> captures;
};

// Made on first use and never destroyed, so objects torn down at exit can still log. The
// starting level may be given by TESSALY_LOG_LEVEL (a level's name: "debug" shows everything).
LogState& state() {
    static LogState* instance = [] {
        auto* made = new LogState;
        // A value that matches no level name exactly, case included, leaves the level at info.
        if (const char* wanted = std::getenv("TESSALY_LOG_LEVEL"))
            for (const auto level : {LogLevel::debug, LogLevel::info, LogLevel::notice,
                                     LogLevel::error, LogLevel::fault})
                if (logLevelName(level) == wanted) made->minimumLevel = level;
        return made;
    }();
    return *instance;
}

std::string formatLine(const LogRecord& record) {
    std::string line;
    // The extra 16 covers the separators (4), the longest level name (6) and the newline that
    // write() appends (1).
    line.reserve(record.subsystem.size() + record.category.size() + record.message.size() + 16);
    line += record.subsystem;
    line += '/';
    line += record.category;
    line += ' ';
    line += logLevelName(record.level);
    line += ": ";
    line += record.message;
    return line;
}

std::string timeStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char text[40];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // Integer division cuts to whole milliseconds: 7250000 ns gives ".007Z ".
    std::snprintf(text + length, sizeof text - length, ".%03ldZ ", now.tv_nsec / 1000000);
    return text;
}

void writeLine(int fd, const std::string& line) {
    std::string_view rest(line);
    while (!rest.empty()) {
        ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        // A log that cannot be written has nowhere to report it; the message is dropped.
        if (written <= 0) return;
        // A write may take only part of the line: if 60 of 100 bytes go out, the next pass sends
        // the remaining 40.
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "notice";
}

Log::Log(std::string subsystem, std::string category)
    : mSubsystem(std::move(subsystem)), mCategory(std::move(category)) {
    state();
}

void Log::write(LogLevel level, std::string_view message) const {
    LogRecord record{level, mSubsystem, mCategory, std::string(message)};
    std::replace(record.message.begin(), record.message.end(), '\n', ' ');
    std::replace(record.message.begin(), record.message.end(), '\r', ' ');

    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    bool echo = true;
    for (auto& capture : shared.captures) {
        capture->records.push_back(record);
        if (capture->echo == LogCapture::Echo::silent) echo = false;
    }
    // Captures were served above, so neither a silent capture nor the threshold hides a record
    // from them. One silent capture is enough to stop output, even when others echo. The
    // comparison relies on LogLevel being declared from least to most severe.
    if (!echo || level < shared.minimumLevel) return;
    std::string line = formatLine(record) + '\n';
    writeLine(STDERR_FILENO, line);
    if (shared.fileDescriptor >= 0) writeLine(shared.fileDescriptor, timeStamp() + line);
}

void Log::setMinimumLevel(LogLevel level) {
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    shared.minimumLevel = level;
}

LogLevel Log::minimumLevel() {
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    return shared.minimumLevel;
}

void Log::setFile(const std::optional<std::filesystem::path>& path) {
    int fd = -1;
    if (path) {
        // Opened before the lock is taken and the old descriptor closed, so a failure throws with
        // the previous log file still in use.
        fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) throw FileError("open the log file", *path, errno);
    }
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    if (shared.fileDescriptor >= 0) ::close(shared.fileDescriptor);
    shared.fileDescriptor = fd;
}

LogCapture::LogCapture(Echo echo) : mBuffer(std::make_shared<Buffer>()) {
    mBuffer->echo = echo;
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    shared.captures.push_back(mBuffer);
}

LogCapture::~LogCapture() {
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    // Compares pointers, not contents, so nested captures can end in any order.
    std::erase(shared.captures, mBuffer);
}

std::vector<LogRecord> LogCapture::records() const {
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    return mBuffer->records;
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> result;
    // records() locks and returns a copy, so formatting runs unlocked. Holding the mutex here as
    // well would lock it twice on one thread, which std::mutex does not allow.
    for (const auto& record : records()) result.push_back(formatLine(record));
    return result;
}

void LogCapture::clear() {
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    mBuffer->records.clear();
}

} // namespace tessaly::platform
