#include "TessalyApp/CommandLine.hpp"
#include "TessalyApp/LockScreen/LockScreenSaver.hpp"
#include "TessalyApp/SettingsModels/AppInfo.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Process.hpp"
#include "tests/Support/KeptOutput.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <sstream>

namespace tessaly {
namespace {

using CommandLine::Snapshot;
using CommandLine::SnapshotMode;

TEST(CommandLine, SnapshotModesAndTheirPrecedence) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<Snapshot> expected;
    };
    const std::vector<Case> cases = {
        {{"tessaly"}, std::nullopt},
        {{"tessaly", "--settings", "--tour"}, std::nullopt},
        {{"tessaly", "--snapshot"}, Snapshot{.mode = SnapshotMode::settings, .folder = "docs"}},
        {{"tessaly", "--snapshot", "out", "--panel-snapshot"}, Snapshot{.mode = SnapshotMode::panel}},
        // An argument that starts with "--" is never the folder.
        {{"tessaly", "--panel-snapshot", "--snapshot"}, Snapshot{.mode = SnapshotMode::panel, .folder = "docs"}},
        {{"tessaly", "--live", "--snapshot", "x"}, Snapshot{.mode = SnapshotMode::settings, .folder = "x"}},
        {{"tessaly", "--lock-screen-snapshot", "pics", "--live"},
         Snapshot{.mode = SnapshotMode::lockScreen, .folder = "pics", .live = true}},
        {{"tessaly", "--lock-screen-snapshot", "--live"},
         Snapshot{.mode = SnapshotMode::lockScreen, .folder = "docs", .live = true}},
        {{"tessaly", "--update-snapshot", "-x"}, Snapshot{.mode = SnapshotMode::update, .folder = "-x"}},
        {{"tessaly", "--update-snapshot", "a", "--update-snapshot", "b"},
         Snapshot{.mode = SnapshotMode::update, .folder = "a"}},
        {{"tessaly", "--Snapshot"}, std::nullopt},
    };
    for (const auto& [arguments, expected] : cases) EXPECT_EQ(CommandLine::snapshot(arguments), expected) << arguments.back();
}

TEST(CommandLine, HelpVersionAndUnknownOptionsInOrder) {
    using Kind = CommandLine::Informational::Kind;
    struct Case {
        std::vector<std::string> arguments;
        CommandLine::Informational expected;
    };
    const std::vector<Case> cases = {
        {{"tessaly", "--settings", "--tour"}, {Kind::launch, ""}},
        {{"tessaly", "-h"}, {Kind::help, ""}},
        {{"tessaly", "--tour", "--help", "--bogus"}, {Kind::help, ""}},
        {{"tessaly", "--version", "-h"}, {Kind::version, ""}},
        {{"tessaly", "--setings"}, {Kind::unknownOption, "--setings"}},
        {{"tessaly", "-x", "--help"}, {Kind::unknownOption, "-x"}},
        // A snapshot flag's folder is never read as an option; an option is never its folder.
        {{"tessaly", "--panel-snapshot", "-h"}, {Kind::launch, ""}},
        {{"tessaly", "--panel-snapshot", "--help"}, {Kind::help, ""}},
        {{"tessaly", "--lock-screen-snapshot", "pics", "--live"}, {Kind::launch, ""}},
        {{"tessaly", "--snapshot"}, {Kind::launch, ""}},
        // The saver's window ID is its value, whatever it looks like; xscreensaver adds -root.
        {{"tessaly", "--lock-screen-saver", "-window-id", "0x1e00007", "-root"}, {Kind::launch, ""}},
        {{"tessaly", "--lock-screen-saver", "--window-id", "-5"}, {Kind::launch, ""}},
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(CommandLine::informational(arguments), expected) << arguments.back();
}

// The window a locker names: the option first, else XSCREENSAVER_WINDOW; decimal or 0x hex, as
// lockers write them; anything else is said, never drawn into.
TEST(LockScreenSaverRequest, TheWindowComesFromTheOptionElseTheEnvironment) {
    using LockScreenSaver::request;
    EXPECT_FALSE(request({"tessaly", "--settings"}, "123"));
    struct Case {
        std::vector<std::string> arguments;
        const char* environment;
        std::optional<unsigned long> window;
        bool problem;
    };
    const Case cases[] = {
        {{"tessaly", "--lock-screen-saver"}, nullptr, std::nullopt, false},
        {{"tessaly", "--lock-screen-saver"}, "0x1E00007", 0x1e00007, false},
        {{"tessaly", "--lock-screen-saver", "-window-id", "4194311"}, "0x99", 4194311, false},
        {{"tessaly", "--window-id", "0x10", "--lock-screen-saver"}, nullptr, 0x10, false},
        {{"tessaly", "--lock-screen-saver", "-window-id"}, "0x99", std::nullopt, true},
        {{"tessaly", "--lock-screen-saver", "-window-id", "12abc"}, nullptr, std::nullopt, true},
        {{"tessaly", "--lock-screen-saver"}, "0", std::nullopt, true},
        {{"tessaly", "--lock-screen-saver"}, "0x1ffffffff", std::nullopt, true},
        {{"tessaly", "--lock-screen-saver"}, "-3", std::nullopt, true},
    };
    for (const auto& c : cases) {
        const auto made = request(c.arguments, c.environment);
        ASSERT_TRUE(made) << c.arguments.back();
        EXPECT_EQ(made->window, c.window) << c.arguments.back() << " " << (c.environment ? c.environment : "");
        EXPECT_EQ(!made->problem.empty(), c.problem) << made->problem;
    }
}

TEST(CommandLine, RendererOutputAndFailure) {
    std::ostringstream out, error;
    CommandLine::setRenderer(SnapshotMode::update, [](const Snapshot& request) {
        return std::vector<std::string>{request.folder + "/a.png", request.folder + "/b.png"};
    });
    EXPECT_EQ(CommandLine::runSnapshot({.mode = SnapshotMode::update, .folder = "f"}, out, error), 0);
    EXPECT_EQ(out.str(), "tessaly: wrote f/a.png\ntessaly: wrote f/b.png\n");

    CommandLine::setRenderer(SnapshotMode::update, [](const Snapshot&) -> std::vector<std::string> {
        throw std::runtime_error("no such folder");
    });
    out.str("");
    EXPECT_EQ(CommandLine::runSnapshot({.mode = SnapshotMode::update, .folder = "f"}, out, error), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(error.str(), "tessaly: update snapshot failed: no such folder\n");

    CommandLine::setRenderer(SnapshotMode::update, [](const Snapshot&) { return std::vector<std::string>{}; });
    error.str("");
    EXPECT_EQ(CommandLine::runSnapshot({.mode = SnapshotMode::update}, out, error), 0);
    EXPECT_EQ(error.str(), "");
    CommandLine::setRenderer(SnapshotMode::update, {});
}

struct Run {
    std::string output, error;
    platform::ProcessTermination termination;
};

Run runProgram(const std::filesystem::path& program, std::vector<std::string> arguments,
               const std::filesystem::path& folder,
               std::optional<std::map<std::string, std::string>> environment = std::nullopt) {
    auto process = platform::Process::launch({
        .executable = program,
        .arguments = std::move(arguments),
        .environment = std::move(environment),
        .workingDirectory = folder,
        .standardOutput = platform::ProcessStream::pipe,
        .standardError = platform::ProcessStream::pipe,
    });
    Run run;
    run.output = process->readToEnd();
    run.error = process->readErrorToEnd();
    run.termination = process->wait();
    return run;
}

// The built program: a mode that cannot write its pictures fails with one line on standard error,
// status 1 and nothing on standard output.
TEST(TessalyProgram, SnapshotModesThatCannotWriteFailWithOneLine) {
    testing::TemporaryDirectory folder;
    platform::AtomicFile::write(folder / "blocked", "a file where a folder should be");
    struct Case {
        std::vector<std::string> arguments;
        std::string prefix;
    };
    for (const auto& [arguments, prefix] : std::vector<Case>{
             {{"--update-snapshot", "missing"}, "tessaly: update snapshot failed: "},
             {{"--lock-screen-snapshot", "blocked/pictures"}, "tessaly: lock screen snapshot failed: "},
             {{"--snapshot", "x", "--panel-snapshot", "blocked/panel"}, "tessaly: panel snapshot failed: "},
         }) {
        const auto run = runProgram(TESSALY_APP_PATH, arguments, folder.path());
        EXPECT_EQ(run.termination, (platform::ProcessTermination{.status = 1})) << prefix;
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(run.error.starts_with(prefix)) << run.error;
        EXPECT_EQ(std::ranges::count(run.error, '\n'), 1) << run.error;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));
}

// Help and version go to standard output with status 0; an unknown option is an error on standard
// error with the usage, status 2; none of them starts the application.
TEST(TessalyProgram, HelpVersionAndUnknownOptionsExitAtOnce) {
    testing::TemporaryDirectory folder;
    const auto help = runProgram(TESSALY_APP_PATH, {"--help"}, folder.path());
    EXPECT_EQ(help.termination, (platform::ProcessTermination{.status = 0}));
    EXPECT_TRUE(help.output.starts_with("Usage: tessaly")) << help.output;
    EXPECT_EQ(help.error, "");

    const auto version = runProgram(TESSALY_APP_PATH, {"--version"}, folder.path());
    EXPECT_EQ(version.termination, (platform::ProcessTermination{.status = 0}));
    EXPECT_EQ(version.output, "tessaly " + AppInfo::version() + "\n");

    const auto unknown = runProgram(TESSALY_APP_PATH, {"--tour", "--frobnicate"}, folder.path());
    EXPECT_EQ(unknown.termination, (platform::ProcessTermination{.status = 2}));
    EXPECT_EQ(unknown.output, "");
    EXPECT_TRUE(unknown.error.starts_with("tessaly: unknown option '--frobnicate'\nUsage: tessaly")) << unknown.error;

    // The saver without a window it can draw into says so and ends.
    const auto saver = runProgram(TESSALY_APP_PATH, {"--lock-screen-saver", "-window-id", "nonsense"}, folder.path());
    EXPECT_EQ(saver.termination, (platform::ProcessTermination{.status = 2}));
    EXPECT_EQ(saver.error, "tessaly: 'nonsense' is not a window ID\n");
}

// A start pays for loading and relocating every library the program is linked to. The web
// engine and FFmpeg, with the two hundred libraries they bring, are loaded only when a web page or
// a media file is first used, librsvg when an SVG is first drawn and libheif (with its video
// codecs) when a HEIF picture is first read or written, so none is among the libraries the
// program starts with.
TEST(TessalyProgram, StartsWithoutTheLibrariesItOpensWhenNeeded) {
    testing::TemporaryDirectory folder;
    // The dynamic loader lists what it loads for the program, then ends without running it.
    const auto run = runProgram(TESSALY_APP_PATH, {}, folder.path(), {{{"LD_TRACE_LOADED_OBJECTS", "1"}}});
    ASSERT_NE(run.output.find("libcairo"), std::string::npos) << run.output;
    for (const char* library : {"libWPEWebKit", "libWPEBackend", "libavformat", "libavcodec", "libavutil",
                                "libswscale", "libswresample", "librsvg", "libheif", "libx265"})
        EXPECT_EQ(run.output.find(library), std::string::npos) << library << " in\n" << run.output;
}

TEST(TessalyProgram, MissingResourceFolderStopsWithAClearError) {
    testing::TemporaryDirectory prefix;
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::copy_file(TESSALY_APP_PATH, prefix / "bin/tessaly");
    const auto run = runProgram(prefix / "bin/tessaly", {}, prefix.path());
    EXPECT_EQ(run.termination, (platform::ProcessTermination{.status = 1}));
    EXPECT_NE(run.error.find("share/tessaly"), std::string::npos) << run.error;
}

// The program launched on the virtual window server, whether it said which window server it runs
// on, and what it said on standard error (for the tests' messages).
struct VirtualServerLaunch {
    std::shared_ptr<platform::Process> process;
    bool started = false;
    testing::KeptOutput said;
};

// Launches the program on the virtual window server with `home` as its home, and waits (at most
// 30 s) until it says on standard error which window server it runs on: only then are the ending
// signals its own to handle.
VirtualServerLaunch launchOnVirtualServer(const std::filesystem::path& home, const std::filesystem::path& folder,
                                          std::vector<std::string> arguments = {}) {
    const auto started = std::make_shared<std::atomic<bool>>(false);
    testing::KeptOutput said;
    auto process = platform::Process::launch({
        .executable = TESSALY_APP_PATH,
        .arguments = std::move(arguments),
        .environment = std::map<std::string, std::string>{{"HOME", home.string()}, {"TESSALY_WINDOW_SERVER", "virtual"}},
        .workingDirectory = folder,
        .standardOutput = platform::ProcessStream::null,
        .standardError = platform::ProcessStream::pipe,
        .onErrorLine = [started, keep = said.sink()](std::string line) {
            if (line.find("window server") != std::string::npos) *started = true;
            keep(std::move(line));
        },
    });
    for (int i = 0; i < 600 && !*started && !process->termination(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return {process, *started, said};
}

TEST(TessalyProgram, NormalLaunchRunsUntilTerminated) {
    testing::TemporaryDirectory folder;
    const auto [process, started, said] =
        launchOnVirtualServer(testing::testHome(), folder.path(), {"--settings", "--tour"});
    ASSERT_TRUE(started) << said.text();
    EXPECT_FALSE(process->waitFor(1.0)) << said.text();
    process->terminate();
    // The termination work ran.
    EXPECT_EQ(process->wait(), (platform::ProcessTermination{.status = 0})) << "it said:\n" << said.text();
}

// A FIFO or a folder where the settings file should be: the program starts (the file is set
// aside), runs, and ends on SIGTERM as usual, instead of hanging on the FIFO or stopping.
TEST(TessalyProgram, ANonRegularSettingsFileNeitherBlocksNorStopsTheProgram) {
    for (const std::string kind : {"fifo", "folder"}) {
        testing::TemporaryDirectory home;
        const auto settings = home / ".config" / "tessaly" / "tessaly.plist";
        std::filesystem::create_directories(settings.parent_path());
        if (kind == "fifo") ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
        else std::filesystem::create_directory(settings);
        const auto [process, started, said] = launchOnVirtualServer(home.path(), home.path());
        ASSERT_TRUE(started) << kind << "; it said:\n" << said.text();
        EXPECT_FALSE(process->waitFor(1.0)) << kind << "; it said:\n" << said.text();
        process->terminate();
        EXPECT_EQ(process->wait(), (platform::ProcessTermination{.status = 0})) << kind << "; it said:\n" << said.text();
        bool setAside = false;
        for (const auto& entry : std::filesystem::directory_iterator(settings.parent_path()))
            setAside = setAside || entry.path().filename().string().starts_with("tessaly.plist.corrupt-");
        EXPECT_TRUE(setAside) << kind;
    }
}

} // namespace
} // namespace tessaly
