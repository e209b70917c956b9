/*
 * Tests the settings store from its typed reads down to the file it leaves on disk. Values set
 * through a handle show at once in other handles of the same suite, and reach a property list file
 * when the handle is synchronized or the last one goes away. Several tests therefore scope their
 * handles, then read the file directly or reopen the suite. Others put a damaged, misplaced or
 * foreign file there before the first handle opens, and count log records to see how it was
 * treated. The last one kills a writing process repeatedly and checks that the file is still
 * whole.
 */
#include "Platform/Foundation/UserDefaults.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

using namespace tessaly::platform;
using tessaly::testing::TemporaryDirectory;
using Array = PropertyList::Array;
using Data = PropertyList::Data;
using Date = PropertyList::Date;
using Dictionary = PropertyList::Dictionary;

namespace {

// A suite of its own for each test, so tests never see each other's files.
std::string suiteForThisTest(std::string_view suffix = {}) {
    // Gives names such as "UserDefaults.TypedReadsConvert", plus the suffix. There is a current
    // test only while one is running, so this must be called from a test's body.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name() + std::string(suffix);
}

// Sets one environment variable for its lifetime and then restores its value or its absence. The
// name is kept as a pointer, so it must outlive the object, as a string literal does.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : mName(name) {
        if (const char* old = std::getenv(name)) mOld = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (mOld)
            setenv(mName, mOld->c_str(), 1);
        else
            unsetenv(mName);
    }

private:
    const char* mName;
    std::optional<std::string> mOld;
};

// One entry for each kind of value these tests store, with a dictionary nested two deep and an
// array of mixed types. The date has a fraction of a second and the data includes 0 and 255, so
// rounding or text handling on the way to disk would show.
Dictionary everyType() {
    return {
        {"flag", true},
        {"count", -42},
        {"amount", 0.55},
        {"name", "fogged-glass"},
        {"bytes", Data{0, 1, 254, 255}},
        {"when", Date{1765700000.125}},
        {"list", Array{"a", 1, 2.5, false}},
        {"sets", Dictionary{{"Evening", Dictionary{{"speed", "0.4"}}}}},
        {"uid", PropertyList::Uid{9}},
    };
}

} // namespace

TEST(UserDefaults, EveryTypeSurvivesReopeningTheDomain) {
    const auto suite = suiteForThisTest();
    std::filesystem::path file;
    {
        UserDefaults defaults(suite);
        for (const auto& [key, value] : everyType()) defaults.set(key, value);
        file = defaults.filePath();
    } // the last handle going away writes the file
    EXPECT_EQ(file, Paths::config() / "tessaly" / (suite + ".plist"));
    // Reading the file with PropertyList bypasses the store, so this proves what is on disk and
    // not what a handle may still hold in memory.
    EXPECT_EQ(*PropertyList::readFile(file).dictionary(), everyType());
    // The first eight bytes are the header of a binary property list, so the store saves in that
    // format and not as XML.
    EXPECT_EQ(AtomicFile::read(file).substr(0, 8), "bplist00");
    EXPECT_EQ(UserDefaults(suite).persistentDomain(), everyType());

    EXPECT_EQ(UserDefaults::standard().suiteName(), "tessaly");
    EXPECT_EQ(UserDefaults::standard().filePath(), Paths::config() / "tessaly" / "tessaly.plist");
}

// Stores values of many types and reads each through every scalar getter, then checks the
// container getters, which return nothing when the type does not match.
TEST(UserDefaults, TypedReadsConvert) {
    UserDefaults defaults(suiteForThisTest());
    struct Case {
        const char* key;
        PropertyList value;
        bool boolean;
        std::int64_t integer;
        double real;
        std::optional<std::string> text;
    };
    // Reals are cut towards zero for integers, so -12.7 gives -12, and 1e30 is held at the largest
    // 64-bit value. A boolean is not taken from the integer: 0.5 is true though its integer is 0,
    // and "YES" is true though it has no number. Text is read as a number where it can be, even
    // with spaces around it, but comes back unchanged as text. Data, arrays, dictionaries and
    // dates convert to none of these.
    const Case cases[] = {
        {"true", true, true, 1, 1, "1"},
        {"false", false, false, 0, 0, "0"},
        {"twelve", 12, true, 12, 12, "12"},
        {"negative", -3, true, -3, -3, "-3"},
        {"zero", 0, false, 0, 0, "0"},
        {"real", 12.7, true, 12, 12.7, "12.7"},
        {"negative real", -12.7, true, -12, -12.7, "-12.7"},
        {"whole real", 2.0, true, 2, 2, "2"},
        {"half", 0.5, true, 0, 0.5, "0.5"},
        {"huge real", 1e30, true, std::numeric_limits<std::int64_t>::max(), 1e30, "1e+30"},
        {"text twelve", "12", true, 12, 12, "12"},
        {"padded text", " 12 ", true, 12, 12, " 12 "},
        {"text real", "12.7", true, 12, 12.7, "12.7"},
        {"text zero", "0", false, 0, 0, "0"},
        {"YES", "YES", true, 0, 0, "YES"},
        {"yes", "yes", true, 0, 0, "yes"},
        {"TRUE", "TRUE", true, 0, 0, "TRUE"},
        {"no", "no", false, 0, 0, "no"},
        {"word", "abc", false, 0, 0, "abc"},
        {"empty text", "", false, 0, 0, ""},
        {"data", Data{1}, false, 0, 0, std::nullopt},
        {"array", Array{1}, false, 0, 0, std::nullopt},
        {"dictionary", Dictionary{{"a", 1}}, false, 0, 0, std::nullopt},
        {"date", Date{1}, false, 0, 0, std::nullopt},
    };
    // Everything is stored before anything is read, so a key that disturbed another would show.
    // The reads must not change the stored value either, which the last check of each row
    // confirms.
    for (const auto& row : cases) defaults.set(row.key, row.value);
    for (const auto& row : cases) {
        EXPECT_EQ(defaults.boolForKey(row.key), row.boolean) << row.key;
        EXPECT_EQ(defaults.integerForKey(row.key), row.integer) << row.key;
        EXPECT_EQ(defaults.doubleForKey(row.key), row.real) << row.key;
        EXPECT_EQ(defaults.stringForKey(row.key), row.text) << row.key;
        EXPECT_EQ(defaults.object(row.key), row.value) << row.key;
    }
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_EQ(defaults.doubleForKey("missing"), 0);
    EXPECT_EQ(defaults.stringForKey("missing"), std::nullopt);
    EXPECT_EQ(defaults.object("missing"), std::nullopt);

    // NaN is kept out of the table because it compares unequal to itself, so the row checks of the
    // real and of the stored object could not pass.
    defaults.set("nan", std::nan(""));
    EXPECT_EQ(defaults.integerForKey("nan"), 0);
    EXPECT_FALSE(defaults.boolForKey("nan"));

    defaults.set("strings", Array{"b", "a"});
    // One element that is not text makes the whole string array unavailable; it is not converted
    // or skipped. The plain array getter still returns both elements.
    defaults.set("mixed", Array{"b", 1});
    EXPECT_EQ(defaults.stringArrayForKey("strings"), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(defaults.stringArrayForKey("mixed"), std::nullopt);
    EXPECT_EQ(defaults.stringArrayForKey("word"), std::nullopt);
    EXPECT_EQ(defaults.arrayForKey("mixed"), (Array{"b", 1}));
    EXPECT_EQ(defaults.arrayForKey("dictionary"), std::nullopt);
    EXPECT_EQ(defaults.dictionaryForKey("dictionary"), (Dictionary{{"a", 1}}));
    EXPECT_EQ(defaults.dictionaryForKey("array"), std::nullopt);
    EXPECT_EQ(defaults.dataForKey("data"), (Data{1}));
    EXPECT_EQ(defaults.dataForKey("text twelve"), std::nullopt);
    EXPECT_EQ(defaults.dateForKey("date"), Date{1});
    EXPECT_EQ(defaults.dateForKey("twelve"), std::nullopt);
}

TEST(UserDefaults, RegisteredValuesShowWhereNothingIsStoredAndAreNeverSaved) {
    const auto suite = suiteForThisTest();
    {
        UserDefaults defaults(suite);
        // Registered values form a layer below the stored ones. Reading rainAmount gives 0.55,
        // then 0.9 once it is set, then 0.55 again when the stored value is removed.
        defaults.registerDefaults({{"weather.rainAmount", 0.55}, {"weather.rainOn", true}});
        EXPECT_EQ(defaults.doubleForKey("weather.rainAmount"), 0.55);
        defaults.set("weather.rainAmount", 0.9);
        EXPECT_EQ(defaults.doubleForKey("weather.rainAmount"), 0.9);
        defaults.removeObject("weather.rainAmount");
        EXPECT_EQ(defaults.doubleForKey("weather.rainAmount"), 0.55);
        defaults.set("weather.snowOn", false);

        // The persistent domain holds stored values alone, while the dictionary representation
        // merges in the registered ones. The rainAmount that was set and removed must leave no
        // trace in the domain.
        EXPECT_EQ(defaults.persistentDomain(), (Dictionary{{"weather.snowOn", false}}));
        EXPECT_EQ(defaults.dictionaryRepresentation(),
                  (Dictionary{{"weather.rainAmount", 0.55}, {"weather.rainOn", true},
                              {"weather.snowOn", false}}));
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(*PropertyList::readFile(defaults.filePath()).dictionary(),
                  (Dictionary{{"weather.snowOn", false}}));
    }
    // The earlier handle is gone by now and this one registers nothing, so a value here could only
    // have come from the file.
    UserDefaults reopened(suite);
    EXPECT_EQ(reopened.object("weather.rainOn"), std::nullopt);
}

TEST(UserDefaults, SuitesAreSeparateAndHandlesOfOneSuiteAgree) {
    UserDefaults first(suiteForThisTest(".first"));
    UserDefaults second(suiteForThisTest(".second"));
    first.set("sky.on", true);
    EXPECT_EQ(second.object("sky.on"), std::nullopt);
    EXPECT_NE(first.filePath(), second.filePath());

    UserDefaults again(suiteForThisTest(".first"));
    // A copied handle shares its suite's values with the original, just as a second handle opened
    // by name does. Changes are checked in both directions below.
    UserDefaults copy = second;
    EXPECT_TRUE(again.boolForKey("sky.on"));
    again.set("sky.on", false);
    copy.set("ui.frameRate", "sixty");
    EXPECT_FALSE(first.boolForKey("sky.on"));
    EXPECT_EQ(second.stringForKey("ui.frameRate"), "sixty");
}

TEST(UserDefaults, ObserversHearEveryChangeUntilRemoved) {
    UserDefaults defaults(suiteForThisTest());
    std::vector<std::string> heard, heardByOther;
    auto token = defaults.addObserver([&](const std::string& key) { heard.push_back(key); });
    // The token is dropped on purpose: this observer stays for the whole test, which shows that
    // removing the first one leaves others in place.
    defaults.addObserver([&](const std::string& key) { heardByOther.push_back(key); });

    defaults.set("a", 1);
    defaults.set("a", 1);               // the same value again is still a change of the key
    defaults.removeObject("missing");   // nothing stored: nothing changes
    defaults.registerDefaults({{"b", 2}, {"a", 5}}); // "a" is stored, so only "b" shows a new value
    defaults.registerDefaults({{"b", 2}});           // unchanged registration
    defaults.removeObserver(token);
    defaults.removeObject("a");

    // The two sets give "a" twice and the first registration gives "b". The removal of "a" comes
    // after this observer was taken off, so just the other one hears it.
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_EQ(heardByOther, (std::vector<std::string>{"a", "a", "b", "a"}));
}

TEST(UserDefaults, RemovingTheDomainRemovesItsFileAndTellsObservers) {
    UserDefaults defaults(suiteForThisTest());
    defaults.registerDefaults({{"registered", 1}});
    defaults.set("first", 1);
    defaults.set("second", "two");
    ASSERT_TRUE(defaults.synchronize());
    ASSERT_TRUE(std::filesystem::exists(defaults.filePath()));

    std::vector<std::string> heard;
    // Added after the values were set and saved, so the list holds nothing but what removing the
    // domain reports.
    defaults.addObserver([&](const std::string& key) { heard.push_back(key); });
    defaults.removeDomain();
    // The removal is brought to disk here; the check that the file is gone relies on it.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(std::filesystem::exists(defaults.filePath()));
    EXPECT_TRUE(defaults.persistentDomain().empty());
    // Registered values are no part of the stored domain, so they outlive its removal, and their
    // keys are not reported as changed.
    EXPECT_EQ(defaults.integerForKey("registered"), 1);
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));

    // The same handle can still be used after the removal, and the next save creates the file
    // again without the old keys.
    defaults.set("third", 3);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(*PropertyList::readFile(defaults.filePath()).dictionary(), (Dictionary{{"third", 3}}));
}

TEST(UserDefaults, UnreadableFileIsSetAsideLoggedOnceAndReplaced) {
    struct Case {
        const char* name;
        std::string contents;
    };
    // The three cases fail at different stages: text in no known format, a binary list that keeps
    // its header but loses its end, and a well-formed list whose root is an array where a
    // dictionary is needed.
    for (const auto& [name, contents] :
         {Case{"garbage", "this is not a property list"},
          Case{"truncated", PropertyList(Dictionary{{"a", 1}}).serialize(PropertyList::Format::binary).substr(0, 30)},
          Case{"not a dictionary", PropertyList(Array{1, 2}).serialize(PropertyList::Format::xml)}}) {
        const auto suite = suiteForThisTest(std::string(".") + name);
        const auto file = Paths::config() / "tessaly" / (suite + ".plist");
        std::filesystem::create_directories(file.parent_path());
        // The file has to be in place before the first handle of the suite opens, because that is
        // when it is read and set aside.
        AtomicFile::write(file, contents);

        LogCapture capture;
        {
            UserDefaults defaults(suite);
            // A second handle to the same suite must not set the file aside or log again. The
            // reopening after this block then finds the good file that was saved, so a single
            // record is expected in total.
            UserDefaults secondHandle(suite);
            EXPECT_TRUE(defaults.persistentDomain().empty()) << name;
            defaults.set("after", true);
            ASSERT_TRUE(defaults.synchronize()) << name;
        }
        (void)UserDefaults(suite).persistentDomain();

        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u) << name;
        EXPECT_EQ(records[0].level, LogLevel::error);
        EXPECT_EQ(records[0].subsystem, "tessaly");
        EXPECT_NE(records[0].message.find(file.string()), std::string::npos) << records[0].message;

        std::vector<std::filesystem::path> setAside;
        // The name given to the set-aside file has a suffix that the test does not know, so the
        // folder is searched by prefix.
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with(suite + ".plist.corrupt-"))
                setAside.push_back(entry.path());
        ASSERT_EQ(setAside.size(), 1u) << name;
        // The damaged contents are kept byte for byte, and the log message names both the original
        // path and the new one, so a user can find the old settings.
        EXPECT_EQ(AtomicFile::read(setAside[0]), contents) << name;
        EXPECT_NE(records[0].message.find(setAside[0].string()), std::string::npos);
        EXPECT_EQ(*PropertyList::readFile(file).dictionary(), (Dictionary{{"after", true}})) << name;
    }
}

// A folder or a FIFO where the settings file should be is set aside like a corrupt file: opening
// the domain neither blocks nor fails, and the next save writes a file in its place.
TEST(UserDefaults, ANonRegularFileInPlaceOfTheSettingsIsSetAside) {
    for (const std::string kind : {"folder", "fifo"}) {
        const auto suite = suiteForThisTest("." + kind);
        const auto file = Paths::config() / "tessaly" / (suite + ".plist");
        std::filesystem::create_directories(file.parent_path());
        // Opening a FIFO for reading normally waits until some process opens it for writing. None
        // does here, so a plain read would hang the test.
        if (kind == "folder") std::filesystem::create_directory(file);
        else ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        LogCapture capture;
        {
            UserDefaults defaults(suite);
            EXPECT_TRUE(defaults.persistentDomain().empty()) << kind;
            defaults.set("after", true);
            ASSERT_TRUE(defaults.synchronize()) << kind;
        }
        EXPECT_EQ(capture.records().size(), 1u) << kind;
        EXPECT_EQ(*PropertyList::readFile(file).dictionary(), (Dictionary{{"after", true}})) << kind;
    }
}

// A date this library cannot hold (year 1, written by another program or an older version) costs
// that one setting its value, never the rest of the file.
TEST(UserDefaults, AValueOutOfRangeDropsOnlyItsOwnKey) {
    const auto suite = suiteForThisTest();
    const auto file = Paths::config() / "tessaly" / (suite + ".plist");
    std::filesystem::create_directories(file.parent_path());
    // The file has two good settings and two dates out of range, one at the top level and one
    // inside a dictionary.
    AtomicFile::write(file, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>tour.done</key><true/>
  <key>update.lastCheckDate</key><date>0001-01-01T00:00:00Z</date>
  <key>nested</key><dict><key>when</key><date>0001-01-01T00:00:00Z</date></dict>
  <key>weather.kind</key><string>snow</string>
</dict></plist>)");
    LogCapture capture;
    UserDefaults defaults(suite);
    // For a nested value the key dropped is the top-level one, so "nested" disappears as a whole
    // instead of staying behind as an empty dictionary.
    EXPECT_EQ(defaults.persistentDomain(), (Dictionary{{"tour.done", true}, {"weather.kind", "snow"}}));
    EXPECT_FALSE(defaults.object("update.lastCheckDate"));
    EXPECT_FALSE(defaults.object("nested"));
    // One record for each dropped key.
    EXPECT_EQ(capture.records().size(), 2u);
    std::size_t setAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(suite + ".plist.corrupt-")) ++setAside;
    // Dropping single values must not count as corruption of the file, so it is not moved away.
    EXPECT_EQ(setAside, 0u);
}

TEST(UserDefaults, ValuesAFileCannotHoldAreRefusedWithoutAChange) {
    UserDefaults defaults(suiteForThisTest());
    int changes = 0;
    defaults.addObserver([&](const std::string&) { ++changes; });
    EXPECT_THROW(defaults.set("far future", Date{1e11}), PropertyListError);
    // The explicit length keeps the null character and the "b" in the string; built from the
    // literal alone it would end after "a".
    EXPECT_THROW(defaults.set("text", std::string("a\0b", 3)), PropertyListError);
    EXPECT_EQ(defaults.object("far future"), std::nullopt);
    EXPECT_EQ(defaults.object("text"), std::nullopt);
    // The refusal has to come before anything is stored or announced, otherwise observers would
    // hear of a value that is not there.
    EXPECT_EQ(changes, 0);
}

TEST(UserDefaults, FailedSaveIsReportedAndRetried) {
    TemporaryDirectory folder;
    // A regular file takes the place of the configuration folder, so nothing can be created below
    // it. Unlike a folder without write permission, this also stops a test run as root.
    const auto blocker = folder / "config";
    AtomicFile::write(blocker, "a file where the configuration folder should be");
    // Set before the handle is made, so that the suite's file path lies under the blocker.
    ScopedVariable config("XDG_CONFIG_HOME", blocker.string());

    LogCapture capture;
    UserDefaults defaults(suiteForThisTest());
    // Those who show it hear once that saving fails, and once that it works again.
    std::mutex mutex;
    std::vector<std::optional<std::string>> heard;
    // The observer gets a text when saving starts to fail and an empty optional when it works
    // again. The list is changed and read under the mutex, so the observer may be called on
    // another thread.
    const auto token = defaults.addSaveObserver([&](const std::optional<std::string>& failure) {
        std::lock_guard lock(mutex);
        heard.push_back(failure);
    });
    // Returns a copy made under the lock, so the checks do not look into a list that may still
    // grow.
    const auto heardNow = [&] {
        std::lock_guard lock(mutex);
        return heard;
    };
    defaults.set("energy.mode", "efficient");
    EXPECT_FALSE(defaults.synchronize());
    ASSERT_FALSE(capture.records().empty());
    EXPECT_EQ(capture.records().back().level, LogLevel::error);
    // A failed save does not cost the value: it stays readable and remains due to be written.
    EXPECT_EQ(defaults.stringForKey("energy.mode"), "efficient");
    EXPECT_TRUE(defaults.saveFailure());
    defaults.set("energy.mode", "balanced");
    EXPECT_FALSE(defaults.synchronize());
    ASSERT_EQ(heardNow().size(), 1u) << "a second failure is no news";
    EXPECT_TRUE(heardNow()[0]);

    // With a folder in place of the file the path becomes usable. Nothing is set again before the
    // next synchronize, so its success shows that the pending "balanced" is retried.
    std::filesystem::remove(blocker);
    std::filesystem::create_directory(blocker);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(*PropertyList::readFile(defaults.filePath()).dictionary(),
              (Dictionary{{"energy.mode", "balanced"}}));
    EXPECT_FALSE(defaults.saveFailure());
    ASSERT_EQ(heardNow().size(), 2u);
    EXPECT_FALSE(heardNow()[1]);
    // The observer refers to the mutex and the list, which are destroyed before the handle because
    // they were declared after it. It must be removed while they still exist.
    defaults.removeSaveObserver(token);
}

TEST(UserDefaults, ForeignSuiteReadsAFixtureAndRefusesChanges) {
    TemporaryDirectory folder;
    const Dictionary dock{{"persistent-apps", Array{Dictionary{{"tile-type", "file-tile"}},
                                                    Dictionary{{"tile-type", "file-tile"}}}},
                          {"orientation", "bottom"},
                          {"tilesize", 48}};
    // The same dictionary is written as XML and as binary, and both must read alike.
    for (auto format : {PropertyList::Format::xml, PropertyList::Format::binary}) {
        const auto file = folder / "com.apple.dock.plist";
        AtomicFile::write(file, PropertyList(dock).serialize(format));
        auto suite = UserDefaults::foreignSuite("com.apple.dock", file);
        ASSERT_TRUE(suite);
        EXPECT_TRUE(suite->isReadOnly());
        EXPECT_EQ(suite->arrayForKey("persistent-apps")->size(), 2u);
        EXPECT_EQ(suite->arrayForKey("recent-apps"), std::nullopt);
        EXPECT_EQ(suite->integerForKey("tilesize"), 48);
        EXPECT_EQ(suite->dictionaryRepresentation(), dock);
        // The death test runs the statement in a child process, so the abort does not end the test
        // and the suite here stays as it was.
        EXPECT_DEATH(suite->set("orientation", "left"), "read-only");
    }

    EXPECT_EQ(UserDefaults::foreignSuite("com.apple.dock", folder / "missing.plist"), std::nullopt);
    AtomicFile::write(folder / "broken.plist", "<plist><dict>");
    // Capturing starts after the lookup of the missing file, so the one record belongs to the
    // broken file.
    LogCapture capture;
    EXPECT_EQ(UserDefaults::foreignSuite("com.apple.dock", folder / "broken.plist"), std::nullopt);
    EXPECT_EQ(capture.records().size(), 1u);
}

// A writer killed at any moment leaves either the old file or the new one, never a torn one.
TEST(UserDefaults, KilledWriterNeverLeavesATornFile) {
    const auto suite = suiteForThisTest();
    const auto file = Paths::config() / "tessaly" / (suite + ".plist");
    // The fixed seed repeats the same delays on every run, though scheduling still shifts the
    // exact moment of each kill.
    std::mt19937 random(7);
    int checkedFiles = 0;
    for (int round = 0; round < 12; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            UserDefaults defaults(suite);
            // The child never leaves this loop: it must not return into the test framework, which
            // would run the remaining tests a second time. It ends when the parent kills it.
            for (std::int64_t counter = 0;; ++counter) {
                Array items;
                // The length follows from the counter, running from 2000 to 6200 entries and
                // starting over at every seventh step. A file that mixed two saves, or was cut
                // short, would not match its own counter.
                const int size = 2000 + static_cast<int>(counter % 7) * 700;
                for (int item = 0; item < size; ++item)
                    items.push_back("entry " + std::to_string(counter) + "/" + std::to_string(item));
                defaults.set("payload", Dictionary{{"counter", counter}, {"items", items}});
                defaults.synchronize();
            }
        }
        // A failing ASSERT returns from the test at once. The guard then still ends and reaps the
        // child, which would otherwise go on writing for ever.
        struct KillOnExit {
            pid_t pid;
            ~KillOnExit() {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        } killer{child};

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // In the first round this waits for the child's first save. Later rounds find the file
        // from the round before and go straight on, so the kill may come before the new child has
        // saved anything.
        while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(std::filesystem::exists(file)) << "the writer never wrote";
        // A delay below 40 ms, different from round to round, so that kills land at different
        // points of a save.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up. Waiting for
        // its end makes sure that nothing writes while the file is read.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        const auto list = PropertyList::readFile(file);
        const auto* payload = list.find("payload");
        // These must hold before the pointers are dereferenced below.
        ASSERT_TRUE(payload && payload->find("counter") && payload->find("items"));
        const auto counter = *payload->find("counter")->integer();
        const auto& items = *payload->find("items")->array();
        // For a counter of 9 the remainder is 2, so 3400 entries are expected, and the last must
        // read "entry 9/3399".
        ASSERT_EQ(items.size(), 2000u + static_cast<std::size_t>(counter % 7) * 700u);
        EXPECT_EQ(*items.back().string(),
                  "entry " + std::to_string(counter) + "/" + std::to_string(items.size() - 1));
        ++checkedFiles;
    }
    EXPECT_EQ(checkedFiles, 12);
}
