/*
 * Checks the desktop entry that starts a program at login: where it is written, its exact text,
 * and the status read back from it. Status depends on both the entry file and the program it
 * names, so the tests change one or the other on disk and ask again through the same item. Files
 * live in temporary folders, except that the first test leaves the entry folder at its default
 * under Paths::config().
 */
#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/System/AutostartLoginItem.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly::platform {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// A stand-in program the entry can point at.
fs::path makeProgram(const fs::path& path, bool executable = true) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    // Sets the mode outright, so the result does not depend on the umask; with owner_read alone
    // the file exists but cannot be run.
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return path;
}

TEST(AutostartLoginItem, RegistersUnderTheUsersAutostartFolderAndUnregisters) {
    TemporaryDirectory folder;
    const auto program = makeProgram(folder / "bin/tessaly");
    const AutostartLoginItem item({.identifier = "quaystone.tessaly",
                                   .name = "tessaly",
                                   .executable = program});
    EXPECT_EQ(item.entryPath(), Paths::config() / "autostart/quaystone.tessaly.desktop");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    item.registerEntry();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(AtomicFile::read(item.entryPath()),
              "[Desktop Entry]\nType=Application\nName=tessaly\n"
              "Exec=\"" + program.string() + "\"\nTryExec=" + program.string() +
                  "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");

    // The entry itself stays in place; only its target is gone, which must read differently from
    // not being registered.
    fs::remove(program);
    EXPECT_EQ(item.status(), LoginItemStatus::notFound) << "the program has gone";
    makeProgram(program, false);
    EXPECT_EQ(item.status(), LoginItemStatus::notFound) << "the program cannot run";

    item.unregisterEntry();
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_NO_THROW(item.unregisterEntry()) << "nothing left to remove";
}

TEST(AutostartLoginItem, ArgumentsAndNamesCannotChangeTheCommandOrAddKeys) {
    TemporaryDirectory folder;
    const AutostartLoginItem item(
        {.identifier = "quaystone.tessaly",
         .name = "tessaly\nExec=/bin/evil",
         .executable = "/opt/my apps/te\"ss$aly",
         .arguments = {"--settings", "100%", "back\\slash", "`date`"},
         .folder = folder.path()});
    const auto text = item.entryText();
    // The line break in the name is written as a backslash and an n, so the text after it stays
    // part of the Name value and adds no second Exec key.
    EXPECT_NE(text.find("Name=tessaly\\nExec=/bin/evil\n"), std::string::npos) << text;
    // Two layers of escaping apply. Quoting an argument puts a backslash before a quote, dollar,
    // backtick or backslash, and the entry's string format then doubles every backslash: one in
    // the argument becomes two, then four. A percent sign is doubled because a single one starts a
    // field code.
    EXPECT_NE(text.find("Exec=\"/opt/my apps/te\\\\\"ss\\\\$aly\" \"--settings\" \"100%%\" "
                        "\"back\\\\\\\\slash\" \"\\\\`date\\\\`\"\n"),
              std::string::npos)
        << text;
    // TryExec is a plain path and not a command line, so it takes no quotes and none of the
    // quoting backslashes.
    EXPECT_NE(text.find("TryExec=/opt/my apps/te\"ss$aly\n"), std::string::npos) << text;
}

TEST(AutostartLoginItem, EntriesSwitchedOffByTheUserReadAsNotRegistered) {
    TemporaryDirectory folder;
    const auto program = makeProgram(folder / "tessaly");
    const AutostartLoginItem item(
        {.identifier = "tessaly", .name = "tessaly", .executable = program,
         .folder = folder / "autostart"});
    item.registerEntry();
    const auto entry = AtomicFile::read(item.entryPath());
    // The entry has a single group, so a line added at the end belongs to [Desktop Entry].
    AtomicFile::write(item.entryPath(), entry + "Hidden=true\n");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered) << "hidden";
    auto switchedOff = entry;
    const std::string enabled = "X-GNOME-Autostart-enabled=true";
    // The spaces around the equals sign are deliberate: the key must be recognised with them too.
    switchedOff.replace(switchedOff.find(enabled), enabled.size(),
                        "X-GNOME-Autostart-enabled = false");
    AtomicFile::write(item.entryPath(), switchedOff);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered) << "switched off";
    // The group header comes first here, so the same Hidden line now belongs to the action and the
    // entry stays enabled.
    AtomicFile::write(item.entryPath(), entry + "[Desktop Action x]\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItemStatus::enabled) << "keys of other groups do not count";
}

TEST(AutostartLoginItem, FailingToWriteThrowsAndLeavesNothingRegistered) {
    TemporaryDirectory folder;
    // A plain file in the folder's place makes writing the entry fail whatever rights the test
    // runs with. status() must cope with that path too and not throw.
    std::ofstream(folder / "autostart") << "a file where the folder should be";
    const AutostartLoginItem item({.identifier = "tessaly",
                                   .name = "tessaly",
                                   .executable = "/usr/bin/true",
                                   .folder = folder / "autostart"});
    EXPECT_THROW(item.registerEntry(), FileError);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
}

} // namespace
} // namespace tessaly::platform
