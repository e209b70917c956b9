/*
 * Checks how a scene's option values are kept in the user defaults: as texts under keys made of
 * the scene's and the option's id, judged against the scene's descriptor when they are set and
 * when they are read. Locks and saved sets live in the same domain under the ids "~locks" and
 * "~sets". Many tests write raw keys first, to stage contents the store would not write itself,
 * then look at the result both through the store and in the defaults.
 */
#include "TessalyEngine/Scenes/SceneOptionStore.hpp"

#include "Platform/Foundation/UserDefaults.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly {
namespace {

using platform::PropertyList;
using platform::UserDefaults;
using Kind = SceneDescriptor::Option::Kind;

// Fills in what every kind of option needs; the caller adds the values of a choice or the bounds
// of an amount. The local variable hides this function inside the body.
SceneDescriptor::Option option(std::string id, Kind kind, std::string defaultValue,
                               bool randomisable = true) {
    SceneDescriptor::Option option;
    option.id = std::move(id);
    option.title = option.id;
    option.kind = kind;
    option.defaultValue = std::move(defaultValue);
    option.randomisable = randomisable;
    return option;
}

// A small dice-like scene: a choice, an amount, a colour that never shuffles, and presets.
SceneDescriptor diceLike() {
    auto look = option("look", Kind::choice, "wood");
    look.values = {{"wood", "Wood"}, {"glass", "Glass"}, {"neon", "Neon"}};
    auto count = option("count", Kind::amount, "5");
    count.min = 1;
    count.max = 30;
    count.step = 1;
    SceneDescriptor scene;
    scene.id = "dice";
    scene.title = "Dice";
    // The order counts: a shuffle draws for the options in this order, so moving one changes the
    // values pinned for a seed.
    scene.options = {{look, count, option("felt", Kind::colour, "#204030", false),
                      option("sound", Kind::toggle, "true")}};
    // The preset tests need "casino" and "again" to be equal and in this order, and "odd" to name
    // an id that is no option.
    scene.presets = {{{"casino", "Casino", {{"look", "glass"}, {"count", "2"}}},
                      {"party", "Party", {{"look", "neon"}, {"count", "12"}, {"felt", "#ff00aa"}}},
                      {"odd", "Odd", {{"look", "glass"}, {"nothing", "1"}}},
                      {"again", "Again", {{"look", "glass"}, {"count", "2"}}}}};
    // Not among the options above, so a value under "scene.dice.style" is taken as the id of a
    // preset and migrated.
    scene.legacyPresetOption = "style";
    return scene;
}

// `defaults` is declared before `store`, which is built from it. Each test gets its own `dice` and
// may change it freely.
struct SceneOptionStoreTest : ::testing::Test {
    UserDefaults defaults{"scene-option-store-tests"};
    SceneOptionStore store{defaults};
    SceneDescriptor dice = diceLike();

    // TearDown writes the domain out, so what an earlier test left has to go first.
    void SetUp() override { defaults.removeDomain(); }
    // Written now, while the test's home folder still exists.
    void TearDown() override { EXPECT_TRUE(defaults.synchronize()); }
    // The text as it lies in the defaults, or nothing when the key is absent; values() would give
    // the option's default there and hide the difference.
    std::optional<std::string> stored(std::string_view option) const {
        return defaults.stringForKey(SceneOptionStore::key("dice", option));
    }
};

TEST_F(SceneOptionStoreTest, NothingStoredReadsAsTheDefaults) {
    EXPECT_EQ(store.values(dice), dice.defaults());
    EXPECT_EQ(SceneOptionStore::key("fogged-glass", "tint"), "scene.fogged-glass.tint");
}

TEST_F(SceneOptionStoreTest, SetStoresOnlyAcceptedValuesOfKnownOptions) {
    struct Case {
        const char* option;
        const char* value;
        bool stored;
    };
    // "Glass" is the title of a value and not the value, and 31 is above the maximum of 30.
    // "~locks" must be refused as an unknown option, or a value could overwrite the list of locks.
    for (const auto& c : {Case{"look", "glass", true}, Case{"look", "Glass", false},
                          Case{"count", "31", false}, Case{"count", "12", true},
                          Case{"nothing", "1", false}, Case{"~locks", "x", false}}) {
        EXPECT_EQ(store.set(c.value, c.option, dice), c.stored) << c.option << " = " << c.value;
    }
    auto expected = dice.defaults();
    expected["look"] = "glass";
    expected["count"] = "12";
    EXPECT_EQ(store.values(dice), expected);
    EXPECT_FALSE(stored("nothing"));
    EXPECT_FALSE(defaults.object("scene.dice.~locks"));

    // Another store over the same domain sees the same values.
    EXPECT_EQ(SceneOptionStore(UserDefaults("scene-option-store-tests")).values(dice), expected);
}

TEST_F(SceneOptionStoreTest, StaleStoredValuesReadAsDefaultButStay) {
    defaults.set("scene.dice.look", "marble"); // a choice that no longer exists
    defaults.set("scene.dice.count", 7);       // a number reads as its decimal text
    EXPECT_EQ(store.values(dice).at("look"), "wood");
    EXPECT_EQ(store.values(dice).at("count"), "7");
    EXPECT_EQ(stored("look"), "marble");
}

TEST_F(SceneOptionStoreTest, ApplyAndPresets) {
    // Each entry is judged by itself: the two that are refused do not keep "neon" from being
    // stored.
    store.apply({{"look", "neon"}, {"count", "zero"}, {"ghost", "1"}}, dice);
    EXPECT_EQ(store.values(dice).at("look"), "neon");
    EXPECT_FALSE(stored("count"));
    EXPECT_FALSE(stored("ghost"));

    EXPECT_FALSE(store.applyPreset("nope", dice));
    EXPECT_TRUE(store.applyPreset("party", dice));
    EXPECT_EQ(store.currentPreset(dice), "party");
    // "casino" and "again" hold the same values: the first in the list is reported.
    EXPECT_TRUE(store.applyPreset("again", dice));
    EXPECT_EQ(store.currentPreset(dice), "casino");
    store.set("2.0", "count", dice); // the same number, a different text
    EXPECT_EQ(store.currentPreset(dice), std::nullopt);
    // A preset naming an id that is no option never matches, however the rest looks.
    store.set("2", "count", dice);
    EXPECT_EQ(store.currentPreset(dice), "casino");

    SceneDescriptor withEmpty = dice;
    // A preset is compared only in the options it names. This one names none, so it matches
    // whatever is stored, and being first it wins over "casino".
    withEmpty.presets->insert(withEmpty.presets->begin(), {"blank", "Blank", {}});
    EXPECT_EQ(store.currentPreset(withEmpty), "blank");
}

TEST_F(SceneOptionStoreTest, ResetLeavesLocksSetsAndOtherKeys) {
    store.set("glass", "look", dice);
    store.setLocked(true, "look", dice);
    store.saveSet("Mine", dice);
    // Checked below only as a raw key: reading through values() would migrate it and remove it.
    defaults.set("scene.dice.style", "casino");
    defaults.set("scene.dice.retired", "x");
    // Removes the keys of the descriptor's present options and no others, so "style" and
    // "retired", which are no options, stay.
    store.reset(dice);
    EXPECT_FALSE(stored("look"));
    EXPECT_EQ(store.lockedOptions(dice), (std::set<std::string>{"look"}));
    EXPECT_EQ(store.savedSetNames(dice), (std::vector<std::string>{"Mine"}));
    EXPECT_EQ(stored("style"), "casino");
    EXPECT_EQ(stored("retired"), "x");
}

TEST_F(SceneOptionStoreTest, Locks) {
    store.setLocked(true, "look", dice);
    store.setLocked(true, "look", dice);
    store.setLocked(true, "anything", dice); // need not be an option
    // Locking twice stores the id once, and the list is sorted: "anything" was locked last but
    // comes first.
    EXPECT_EQ(defaults.stringArrayForKey("scene.dice.~locks"),
              (std::vector<std::string>{"anything", "look"}));
    store.setLocked(false, "anything", dice);
    store.setLocked(false, "look", dice);
    // Unlocking the last option leaves an empty list under the key, not an absent key.
    EXPECT_EQ(defaults.stringArrayForKey("scene.dice.~locks"), std::vector<std::string>{});

    // A text where a list belongs reads as no locks, and the next lock replaces it.
    defaults.set("scene.dice.~locks", "look");
    EXPECT_TRUE(store.lockedOptions(dice).empty());
    store.setLocked(true, "count", dice);
    EXPECT_EQ(store.lockedOptions(dice), (std::set<std::string>{"count"}));
}

TEST_F(SceneOptionStoreTest, ShuffleIsReproducibleAndRespectsLocks) {
    SceneRandom first(0x1234);
    const auto changed = store.shuffle(dice, first);
    // Every randomisable option changes, in option order from one generator; the colour that
    // is not randomisable keeps its default.
    EXPECT_EQ(changed, (SceneOptionValues{{"look", "glass"}, {"count", "17"}, {"sound", "false"}}));
    for (const auto& [id, value] : changed) {
        EXPECT_EQ(stored(id), value) << id;
        EXPECT_TRUE(dice.option(id)->accepts(value)) << id << " = " << value;
    }

    // A cleared domain of its own, so that the second shuffle starts from the same defaults as the
    // first.
    UserDefaults other("scene-option-store-tests-other");
    other.removeDomain();
    SceneOptionStore otherStore(other);
    SceneRandom second(0x1234);
    EXPECT_EQ(otherStore.shuffle(dice, second), changed);
    EXPECT_EQ(otherStore.values(dice), store.values(dice));
    EXPECT_EQ(first, second);

    // Locked options are neither changed nor given a draw.
    store.setLocked(true, "look", dice);
    store.setLocked(true, "count", dice);
    SceneRandom third(7);
    SceneRandom expected(7);
    const auto onlySound = store.shuffle(dice, third);
    // `expected` makes the draw for "sound" alone. Had "look" or "count" used the generator first,
    // the two generators would end in different states.
    EXPECT_EQ(onlySound, (SceneOptionValues{{"sound", dice.option("sound")->randomValue(expected)}}));
    EXPECT_EQ(third, expected);

    store.setLocked(true, "sound", dice);
    SceneRandom untouched(9);
    // The shuffles above stored a value here; with it gone, the last check shows that nothing was
    // written.
    defaults.removeObject("scene.dice.sound");
    EXPECT_TRUE(store.shuffle(dice, untouched).empty());
    EXPECT_EQ(untouched, SceneRandom(9));
    EXPECT_FALSE(stored("sound"));
}

TEST_F(SceneOptionStoreTest, SavedSets) {
    // Names are trimmed of spaces, tabs and line breaks. Nothing is left of these two, so not even
    // the key for sets is made.
    store.saveSet("   ", dice);
    store.saveSet("\n\t", dice);
    EXPECT_FALSE(defaults.object("scene.dice.~sets"));

    store.set("neon", "look", dice);
    store.saveSet("  cherry \n", dice);
    store.saveSet("Banana", dice);
    store.saveSet("apple", dice);
    // Sorted without regard to case; plain character order would put "Banana" first.
    EXPECT_EQ(store.savedSetNames(dice), (std::vector<std::string>{"apple", "Banana", "cherry"}));

    store.set("wood", "look", dice);
    // Only saving trims a name; applying looks for it exactly as given.
    EXPECT_FALSE(store.applySet("  cherry \n", dice));
    EXPECT_TRUE(store.applySet("cherry", dice));
    EXPECT_EQ(store.values(dice).at("look"), "neon");
    // A set holds the complete values, defaults included.
    const auto sets = defaults.dictionaryForKey("scene.dice.~sets");
    ASSERT_TRUE(sets);
    // Four values, though only "look" was ever set.
    EXPECT_EQ(sets->at("cherry").dictionary()->size(), dice.options->size());

    store.deleteSet("Banana", dice);
    store.deleteSet("missing", dice);
    EXPECT_EQ(store.savedSetNames(dice), (std::vector<std::string>{"apple", "cherry"}));
    store.deleteSet("apple", dice);
    store.deleteSet("cherry", dice);
    EXPECT_TRUE(store.savedSetNames(dice).empty());
    // As with locks, deleting the last set leaves an empty dictionary under the key.
    EXPECT_EQ(defaults.dictionaryForKey("scene.dice.~sets"), PropertyList::Dictionary{});
}

TEST_F(SceneOptionStoreTest, UnreadableSetsReadAsNoneAndAreReplaced) {
    PropertyList::Dictionary good{{"look", "glass"}};
    // The number 3 is no text, and in a set it is not converted as it is under an option's own
    // key. One such value makes all the sets unreadable, "good" included.
    PropertyList::Dictionary bad{{"look", 3}};
    defaults.set("scene.dice.~sets",
                 PropertyList::Dictionary{{"good", good}, {"bad", bad}});
    EXPECT_TRUE(store.savedSetNames(dice).empty());
    EXPECT_FALSE(store.applySet("good", dice));
    // Saving starts from the sets that could be read, here none, so "good" and "bad" are both gone
    // afterwards.
    store.saveSet("new", dice);
    EXPECT_EQ(store.savedSetNames(dice), (std::vector<std::string>{"new"}));
}

TEST_F(SceneOptionStoreTest, MigratesTheLegacyPresetOption) {
    defaults.set("scene.dice.style", "party");
    // This read also writes: it applies the preset named by the old key, then removes that key.
    const auto values = store.values(dice);
    EXPECT_EQ(values.at("look"), "neon");
    EXPECT_EQ(values.at("count"), "12");
    EXPECT_EQ(values.at("felt"), "#ff00aa");
    EXPECT_FALSE(stored("style"));

    defaults.removeDomain();
    // An id that matches no preset is dropped without storing anything, so the next read has
    // nothing left to migrate.
    defaults.set("scene.dice.style", "unknown");
    EXPECT_EQ(store.values(dice), dice.defaults());
    EXPECT_FALSE(stored("style"));
    EXPECT_FALSE(stored("look"));

    // While the legacy id is still an option, its key is an ordinary value.
    SceneDescriptor current = dice;
    auto style = option("style", Kind::choice, "party");
    style.values = {{"party", "Party"}};
    // Added to the copy only. With "style" an option again, "party" is no longer applied as a
    // preset, so "look" stays "wood" and the key is kept.
    current.options->push_back(style);
    defaults.set("scene.dice.style", "party");
    EXPECT_EQ(store.values(current).at("look"), "wood");
    EXPECT_EQ(stored("style"), "party");
}

// A descriptor made in memory can hold texts the defaults cannot (a U+0000 character): the store
// answers false and stores nothing, it never throws.
TEST_F(SceneOptionStoreTest, TextsTheDefaultsCannotHoldAreRefused) {
    // The length is given because a string built from the bare literal would end at the zero
    // character, as "gl".
    const std::string withNul("gl\0ass", 6);
    // Made one of the accepted choices, so that the refusal comes from the text itself and not
    // from an unknown value.
    dice.options->front().values.push_back({withNul, "Odd"});
    EXPECT_FALSE(store.set(withNul, "look", dice));
    EXPECT_EQ(stored("look"), std::nullopt);

    EXPECT_FALSE(store.saveSet(std::string("na\0me", 5), dice));
    EXPECT_TRUE(store.savedSetNames(dice).empty());
    EXPECT_TRUE(store.saveSet("name", dice));
    EXPECT_EQ(store.savedSetNames(dice), std::vector<std::string>{"name"});

    // Any other id may be locked, option or not, so here too the zero character is the reason for
    // the refusal.
    EXPECT_FALSE(store.setLocked(true, std::string("lo\0ok", 5), dice));
    EXPECT_TRUE(store.lockedOptions(dice).empty());
}

} // namespace
} // namespace tessaly
