/*
 * Runs the elector against a property-list store in a temporary folder, with a main loop that
 * moves when a test advances it and a restart callback that counts instead of restarting anything.
 * The central path is elect, which puts the provider into the desktop slots and journals what
 * stood there, then restore, which writes the journaled entries back and repeats on the loop until
 * a pass finds nothing to change. Tests write the store first, since the fixture creates none. The
 * closing tests check the store's helper functions directly on values in memory.
 */
#include "TessalyApp/LockScreen/SystemWallpaperElector.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using platform::PropertyList;
namespace Store = SystemWallpaperStore;

const std::string kProvider = "quaystone.tessaly.wallpaper";

// Builds an entry with a single choice. An empty file leaves the Files key out altogether, and the
// fixed LastSet date makes two entries with equal arguments compare equal, so a test can check a
// handed-back entry as a whole.
PropertyList::Dictionary choice(const std::string& provider, const std::string& file = "") {
    PropertyList::Dictionary first{{"Provider", provider}};
    if (!file.empty())
        first["Files"] = PropertyList::Array{PropertyList::Dictionary{{"relative", file}}};
    return {{"Content", PropertyList::Dictionary{{"Choices", PropertyList::Array{first}}}},
            {"LastSet", PropertyList::Date{100}}};
}

const auto kBeach = choice("com.example.pictures", "file:///home/me/Pictures/Beach.jpg");
const auto kStars = choice("com.example.screensaver");
// The provider is the same as kBeach's, so this entry can be told from a picture of the user's by
// its file path alone.
const auto kMirror = choice("com.example.pictures",
                            "file:///home/me/.local/share/tessaly/Lock%20Screen/tessaly-1-1.png");

// Members are destroyed in reverse order, so the elector, declared last, lets go before the
// defaults, folder and loop it was built from. A new member that the elector uses belongs above
// it.
struct ElectorFixture : ::testing::Test {
    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory root;
    platform::UserDefaults defaults{"elector-tests"};
    int restarts = 0;
    std::shared_ptr<SystemWallpaperElector> elector;

    ElectorFixture() {
        // The domain name is the same for each test, so values left by an earlier one must go
        // before the elector is built.
        defaults.removeDomain();
        elector = std::make_shared<SystemWallpaperElector>(root / "Store/Index.plist",
                                                           root / "backup/before.plist", defaults,
                                                           kProvider, [this] { ++restarts; },
                                                           scope.loop());
    }
    void writeStore(const Store::Store& store) {
        std::filesystem::create_directories(root / "Store");
        platform::AtomicFile::write(root / "Store/Index.plist",
                                    PropertyList(store).serialize(PropertyList::Format::binary));
    }
    // Needs a store file with a dictionary at its root, as writeStore leaves it; the result is
    // dereferenced unchecked.
    Store::Store readStore() {
        return *PropertyList::readFile(root / "Store/Index.plist").dictionary();
    }
    // Gives a pointer, not a copy, so keep the store alive while the result is in use. A call on a
    // temporary store is fine within one expression.
    const PropertyList* at(const Store::Store& store, Store::Path path) {
        return Store::value(path, store);
    }
};

TEST_F(ElectorFixture, ElectionJournalsTheUsersChoicesAndHandsThemBack) {
    const Store::Store original{
        {"SystemDefault", PropertyList::Dictionary{{"Desktop", kBeach}, {"Idle", kStars}}},
        {"AllSpacesAndDisplays", PropertyList::Dictionary{{"Desktop", kBeach}, {"Other", 5}}},
        {"Unrelated", "kept"}};
    writeStore(original);
    // Read before the election, because the backup is compared with these bytes and not with a
    // parsed, possibly reordered, store.
    const auto originalBytes = platform::AtomicFile::read(root / "Store/Index.plist");

    ASSERT_TRUE(elector->elect(1000));
    auto store = readStore();
    for (const char* holder : {"SystemDefault", "AllSpacesAndDisplays"}) {
        EXPECT_EQ(Store::provider(at(store, {holder, "Desktop"})), kProvider) << holder;
        EXPECT_EQ(at(store, {holder, "Desktop", "LastUse"})->date()->secondsSince1970, 1000);
    }
    // Election replaces the Desktop entries and carries over the rest: a neighbour inside a
    // holder, an unknown top-level key and the user's own screen saver.
    EXPECT_EQ(*at(store, {"AllSpacesAndDisplays", "Other"}), PropertyList(5));
    EXPECT_EQ(*at(store, {"Unrelated"}), PropertyList("kept"));
    EXPECT_EQ(*at(store, {"SystemDefault", "Idle"}), PropertyList(kStars));
    const auto journal = elector->journal();
    EXPECT_EQ(journal.at("SystemDefault").at("Desktop"), PropertyList(kBeach));
    // Idle is journaled although the election left it in place, so the journal covers both slots
    // of a holder.
    EXPECT_EQ(journal.at("SystemDefault").at("Idle"), PropertyList(kStars));
    EXPECT_EQ(journal.at("AllSpacesAndDisplays").at("Desktop"), PropertyList(kBeach));
    EXPECT_EQ(platform::AtomicFile::read(root / "backup/before.plist"), originalBytes);
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(elector->isElected());

    // Electing again changes nothing.
    EXPECT_TRUE(elector->elect(2000));
    EXPECT_EQ(restarts, 1);

    // The first pass runs inside the call: the store is read back before the loop moves, and the
    // restart count goes from 1 to 2.
    ASSERT_TRUE(elector->restore(3));
    store = readStore();
    EXPECT_EQ(*at(store, {"SystemDefault", "Desktop"}), PropertyList(kBeach));
    EXPECT_EQ(*at(store, {"AllSpacesAndDisplays", "Desktop"}), PropertyList(kBeach));
    EXPECT_EQ(restarts, 2);
    EXPECT_FALSE(elector->journal().empty()) << "the journal stays until a pass finds nothing";
    // Lets the follow-up pass run. It finds the user's entries still in place, so it clears the
    // journal without another restart.
    scope.loop().advance(3);
    EXPECT_TRUE(elector->journal().empty());
    EXPECT_FALSE(elector->needsRestore());
    EXPECT_EQ(restarts, 2);
}

TEST_F(ElectorFixture, AnAgentThatKeepsWritingThePlugInBackGetsFourPasses) {
    writeStore({{"SystemDefault", PropertyList::Dictionary{{"Desktop", kBeach}}}});
    // This elector is here to fill the journal. The second one below works on the same store,
    // backup and defaults, and so has something to hand back.
    ASSERT_TRUE(elector->elect(1));
    int passes = 0;
    // Every restart of this "agent" puts the plug-in back.
    auto stubborn = std::make_shared<SystemWallpaperElector>(
        root / "Store/Index.plist", root / "backup/before.plist", defaults, kProvider, [&] {
            // A restart follows a pass that changed the store, so counting restarts counts those
            // passes. As the plug-in is written back each time, the next pass has work again: one
            // at once and three repeats from restore(3) make 4.
            ++passes;
            Store::Store store{
                {"SystemDefault",
                 PropertyList::Dictionary{{"Desktop", Store::entry(kProvider, "x", 1)}}}};
            writeStore(store);
        },
        scope.loop());
    stubborn->restore(3);
    // Far longer than the repeats need, so a fifth pass would show up in the count.
    scope.loop().advance(30);
    EXPECT_EQ(passes, 4);
    EXPECT_FALSE(stubborn->journal().empty());
}

TEST_F(ElectorFixture, MirrorPicturesAreLeftAloneWhileTheMirrorShows) {
    writeStore({{"SystemDefault", PropertyList::Dictionary{{"Desktop", kMirror}}}});
    // The person's own picture is kept in the defaults as the bytes of a binary property list.
    // Nothing was elected here, so the journal has no entry to offer and restore falls back on
    // this one.
    defaults.set(SystemWallpaperElector::personKey, [] {
        auto b = PropertyList(kBeach).serialize(PropertyList::Format::binary);
        return PropertyList::Data(b.begin(), b.end());
    }());
    bool mirrorShows = true;
    elector->mirrorIsShowing = [&] { return mirrorShows; };
    EXPECT_FALSE(elector->needsRestore());
    // With the mirror showing there is nothing to do, which counts as success and leaves kMirror
    // in the store.
    EXPECT_TRUE(elector->restore(0));
    EXPECT_EQ(*at(readStore(), {"SystemDefault", "Desktop"}), PropertyList(kMirror));
    mirrorShows = false;
    EXPECT_TRUE(elector->needsRestore());
    // Zero repeats still means one immediate pass, enough to replace the mirror picture.
    EXPECT_TRUE(elector->restore(0));
    EXPECT_EQ(*at(readStore(), {"SystemDefault", "Desktop"}), PropertyList(kBeach)) << "the person";
}

TEST_F(ElectorFixture, AnUnreadableStoreFailsEveryChange) {
    EXPECT_FALSE(elector->elect(1));
    EXPECT_FALSE(elector->restore(3));
    EXPECT_FALSE(elector->isElected());
    EXPECT_FALSE(std::filesystem::exists(root / "backup/before.plist"));
    // An empty dictionary is a readable store, unlike the absent file above. Electing then
    // succeeds with no slot to fill, so isElected stays false and no restart is asked for.
    writeStore({});
    EXPECT_TRUE(elector->elect(1)) << "no holder: nothing to change";
    EXPECT_FALSE(elector->isElected());
    EXPECT_EQ(restarts, 0);
}

TEST_F(ElectorFixture, ScreenSaverRestoreCountsOnlyRealChanges) {
    // The plug-in stands as screen saver with nothing journaled to put back: no change, so the
    // hand-back ends at once and the journal is cleared.
    writeStore(
        {{"SystemDefault", PropertyList::Dictionary{{"Idle", Store::entry(kProvider, "x", 1)}}}});
    EXPECT_TRUE(elector->restore(3));
    EXPECT_EQ(restarts, 0);
    // Gives a repeat pass, had one been scheduled, the time to run and be counted.
    scope.loop().advance(10);
    EXPECT_EQ(restarts, 0);
}

// Holders come in a fixed order whatever order they are written in: display 2 is listed before 1
// here and comes out after it. Space a is a string and display C has a number as its Desktop, so
// neither is a holder.
TEST(SystemWallpaperStore, HolderOrderAndKeys) {
    const PropertyList::Dictionary holder{{"Desktop", kBeach}};
    const Store::Store store{
        {"Spaces",
         PropertyList::Dictionary{
             {"b", PropertyList::Dictionary{{"Default", holder},
                                            {"Displays", PropertyList::Dictionary{{"2", holder},
                                                                                  {"1", holder}}}}},
             {"a", "not a space"}}},
        {"Displays",
         PropertyList::Dictionary{{"D", holder}, {"C", PropertyList::Dictionary{{"Desktop", 1}}}}},
        {"SystemDefault", holder},
        {"AllSpacesAndDisplays", holder}};
    const std::vector<Store::Path> expected{{"AllSpacesAndDisplays"},
                                            {"SystemDefault"},
                                            {"Displays", "D"},
                                            {"Spaces", "b", "Default"},
                                            {"Spaces", "b", "Displays", "1"},
                                            {"Spaces", "b", "Displays", "2"}};
    EXPECT_EQ(Store::desktopHolders(store), expected);
    // The holders above have a Desktop but no Idle entry, and the two lists are judged separately.
    EXPECT_TRUE(Store::idleHolders(store).empty());
    const Store::Path path{"Spaces", "s", "Displays", "d"};
    EXPECT_EQ(Store::path(Store::holderKey(path)), path);
    // An empty component between two slashes is kept, so a key splits into exactly the parts it
    // was joined from.
    EXPECT_EQ(Store::path("a//b"), (Store::Path{"a", "", "b"}));
}

TEST(SystemWallpaperStore, Mentions) {
    struct Case {
        const char* name;
        PropertyList value;
        bool found;
    };
    const std::string encoded = "file:///h/.local/share/tessaly/Lock%20Screen/x.png";
    // Here the slashes themselves are encoded: the text holds %2Ftessaly%2FLock, which turns into
    // /tessaly/Lock when decoded.
    const std::string onlyDecoded = "file:///h/share%2Ftessaly%2FLock";
    // The byte 0xff cannot occur in UTF-8, so this data is not searched as text.
    const PropertyList::Data binary{0xff, 0xfe, '/', 't'};
    const std::string plain = "/tessaly/Lock Screen";
    for (const auto& c :
         {Case{"percent-encoded later part", encoded, true},
          Case{"only after decoding", onlyDecoded, true},
          Case{"utf-8 data", PropertyList::Data(plain.begin(), plain.end()), true},
          Case{"not utf-8", binary, false},
          Case{"key only", PropertyList::Dictionary{{"/tessaly/Lock", 1}}, false},
          Case{"nested in array", PropertyList::Array{1, plain}, true}, Case{"number", 5, false}})
        EXPECT_EQ(Store::mentions(&c.value, Store::mirrorNeedle), c.found) << c.name;
    // A null value mentions nothing, so the result of a lookup that found no entry can be passed
    // straight in.
    EXPECT_FALSE(Store::mentions(nullptr, Store::mirrorNeedle));
}

} // namespace
} // namespace tessaly
