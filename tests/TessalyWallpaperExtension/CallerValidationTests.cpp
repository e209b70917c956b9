/*
 * Checks which peers the wallpaper extension accepts and which value classes its connections may
 * carry. The peer check is tried directly with varied policies, then through the configuration,
 * where a refusal must leave the store without a handler. Log lines are part of the expected
 * behaviour, so captures surround the calls under test. The class registry is shared by the whole
 * process and has to be emptied before and after use.
 */
#include "TessalyWallpaperExtension/CallerValidation.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Ipc/IpcClassRegistry.hpp"
#include "Platform/Ipc/IpcConnection.hpp"
#include "TessalyWallpaperExtension/WallpaperExtensionConfiguration.hpp"
#include "TessalyWallpaperExtension/WallpaperStore.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestRunContext.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tessaly::extension {
namespace {

using platform::IpcConnection;

// Dereferencing the optional presumes that a running process can read its own executable path.
std::filesystem::path ownExecutable() {
    return *CallerValidation::executableOf(::getpid());
}

// Both ends of a socket pair made here belong to this process, so its own path and user id form
// the one policy that accepts the connection.
CallerValidation::Policy agentIsThisProgram() {
    return {.agent = ownExecutable(),
            .user = ::getuid(),
            .executableOf = CallerValidation::executableOf};
}

TEST(CallerValidation, EveryPeerWhoseIdentityIsNotTheAgentsIsRefused) {
    auto [a, b] = IpcConnection::socketPair();
    auto connection = IpcConnection::make(a, "test");
    auto peer = IpcConnection::make(b, "peer");
    struct Case {
        const char* name;
        CallerValidation::Policy policy;
        bool accepted;
        const char* line;
    };
    // Each variant copies the accepted policy and changes a single field, so a refusal can only
    // come from the check on that field.
    auto base = agentIsThisProgram();
    auto otherUser = base;
    // The id only has to differ from the current one; no such account needs to exist.
    otherUser.user = ::getuid() + 1;
    auto noExecutable = base;
    noExecutable.executableOf = [](pid_t) { return std::optional<std::filesystem::path>(); };
    auto noAgent = base;
    noAgent.agent.reset();
    auto otherAgent = base;
    otherAgent.agent = "/nonexistent/wallpaper-agent";
    const std::vector<Case> cases{
        {"the agent", base, true, nullptr},
        {"another user", otherUser, false, "  [Caller] REJECTED caller of another user (uid "},
        {"no executable", noExecutable, false,
         "  [Caller] REJECTED caller whose executable cannot be read"},
        {"no agent configured", noAgent, false,
         "  [Caller] REJECTED caller: no wallpaper agent is configured"},
        {"another program", otherAgent, false,
         "  [Caller] REJECTED caller that is not the wallpaper agent ("},
    };
    for (auto& test : cases) {
        // A fresh capture for each case keeps the lines of earlier cases out of the count.
        platform::LogCapture capture;
        EXPECT_EQ(CallerValidation::isAcceptable(*connection, test.policy), test.accepted)
            << test.name;
        auto records = capture.records();
        if (test.line) {
            ASSERT_EQ(records.size(), 1u) << test.name;
            // Only the start is compared, because some lines go on with a user id or path that
            // differs between machines.
            EXPECT_TRUE(records[0].message.starts_with(test.line)) << records[0].message;
        } else {
            EXPECT_TRUE(records.empty()) << test.name;
        }
    }

    // A descriptor that is no socket carries no credentials.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    auto notSocket = IpcConnection::make(pipe[0], "pipe");
    ::close(pipe[1]);
    platform::LogCapture capture;
    // The policy is the one accepted over the socket above, so the missing credentials alone
    // decide the refusal.
    EXPECT_FALSE(CallerValidation::isAcceptable(*notSocket, base));
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "  [Caller] REJECTED caller without credentials");
}

TEST(WallpaperExtensionConfiguration, ARefusedConnectionIsLoggedAndNeverServed) {
    testing::TemporaryDirectory folder;
    testing::TestRunContext run;
    auto store = std::make_shared<WallpaperStore>(
        WallpaperStore::Options{.folder = folder.path(), .caches = folder / "caches", .pictureDecoder = tessaly::testing::pictureDecoder()}, run.context());
    auto policy = agentIsThisProgram();
    policy.agent = "/nonexistent/wallpaper-agent";
    WallpaperExtensionConfiguration configuration(store, policy);
    auto [a, b] = IpcConnection::socketPair();
    auto connection = IpcConnection::make(a, "test");
    platform::LogCapture capture;
    EXPECT_FALSE(configuration.accept(connection));
    auto records = capture.records();
    // The order is fixed: the validation first logs its reason, then the configuration reports the
    // refused process.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].message.starts_with("  [Caller] REJECTED"));
    EXPECT_EQ(records[1].message,
              "connection from pid " + std::to_string(::getpid()) + " refused: not the system's");
    // The empty task returns only after the queue has worked through what was posted before it, so
    // a handler added late would still be counted below.
    store->queue().sync([] {});
    EXPECT_EQ(store->handlerCount(), 0u);
    ::close(b);
}

TEST(WallpaperExtensionConfiguration, MissingValueClassesAreListedInOrder) {
    // Classes registered by an earlier test in the same process would otherwise hide the gaps
    // expected here.
    platform::IpcClassRegistry::clear();
    // Everything but two classes is registered, so the warning must name exactly those two, in one
    // line.
    for (auto name : WallpaperExtensionConfiguration::valueClasses)
        if (name != "WallpaperSnapshotXPC" && name != "AuditTokenXPC")
            platform::IpcClassRegistry::add({.name = std::string(name), .members = {"rawValue"}});
    platform::LogCapture capture;
    auto classes = WallpaperExtensionConfiguration::allowedClasses();
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message,
              "connection: missing value classes WallpaperSnapshotXPC, AuditTokenXPC");
    // Missing classes are left out of the set and do not make the call fail: 20 remain here, and
    // registering the two brings the count to 22.
    EXPECT_EQ(classes.size(), 7u + 13u);
    EXPECT_FALSE(classes.contains("WallpaperSnapshotXPC"));
    platform::IpcClassRegistry::add({.name = "WallpaperSnapshotXPC", .members = {"rawValue"}});
    platform::IpcClassRegistry::add({.name = "AuditTokenXPC", .members = {"rawValue"}});
    // Drops the first warning so that the silence of the second call can be checked.
    capture.clear();
    EXPECT_EQ(WallpaperExtensionConfiguration::allowedClasses().size(), 22u);
    EXPECT_TRUE(capture.records().empty());
    // Leaves the registry empty for the tests that follow in this process.
    platform::IpcClassRegistry::clear();
}

} // namespace
} // namespace tessaly::extension
