/*
 * Checks the dice scene without drawing it: options go in through makeDice, update moves simulated
 * time on, and the tests read the bodies of the scene's world directly. Tests that disturb the
 * dice first run the scene to rest with framesUntilRest, so that a lifted, pushed or rolled die
 * stands out against a still table. Seeds are fixed, which lets a roll be compared exactly.
 * Pointer tests replace the scene's now with a local clock and advance it by hand, setting hand
 * speeds and the gaps between presses; that clock is separate from the time passed to update.
 */
#include "Platform/Foundation/UserDefaults.hpp"
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneOptionStore.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

using enum DieKind;

// resolve fills in what the caller leaves out, so a test names just the options it is about. The
// fixed seed makes two calls with equal arguments start from the same throw.
std::unique_ptr<DiceScene> makeDice(SceneOptionValues options = {}, std::uint64_t seed = 42,
                                    double width = 1512, double height = 982) {
    return std::make_unique<DiceScene>(width, height, DiceScene::descriptor().resolve(options),
                                       seed);
}

// Steps the scene as a 60 Hz display would, until it rests; the number of frames, or −1.
int framesUntilRest(DiceScene& scene, int limit = 60 * 20) {
    // The frame on which update first returns false is counted too, so a scene already at rest
    // gives 1, never 0. The default limit is 1200 frames, 20 s of simulated time.
    for (int frame = 1; frame <= limit; ++frame)
        if (!scene.update(1.0 / 60)) return frame;
    // Callers assert a result above 0, so a scene that never settles fails there instead of being
    // examined while it still moves.
    return -1;
}

TEST(DiceScene, DescriptorListsFifteenOptionsAndFivePresets) {
    const auto& d = DiceScene::descriptor();
    EXPECT_EQ(d.id, "dice");
    ASSERT_TRUE(d.options);
    const char* ids[] = {"diceColours",   "table",  "set",         "count", "size", "material",
                         "numberColours", "bounce", "randomKinds", "d4",    "d6",   "d8",
                         "d10",           "d12",    "d20"};
    // Fatal, since the loop and the index 14 below would read past the end of a shorter list.
    ASSERT_EQ(d.options->size(), 15u);
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_EQ((*d.options)[i].id, ids[i]);
    EXPECT_EQ((*d.options)[14].title, "D20");
    ASSERT_TRUE(d.presets);
    ASSERT_EQ(d.presets->size(), 5u);
    EXPECT_EQ((*d.presets)[3].id, "brass");
    EXPECT_EQ((*d.presets)[3].values.at("material"), "metal");
    EXPECT_EQ((*d.presets)[3].values.size(), 3u);
    EXPECT_EQ(d.legacyPresetOption, "style");

    // Option values travel as text, so accepts has to judge both the number and whether the text
    // is a number at all: "31" is out of range, "many" is no number.
    const auto* count = d.option("count");
    for (const char* ok : {"1", "30", "13"})
        EXPECT_TRUE(count->accepts(ok));
    for (const char* bad : {"0", "31", "many"})
        EXPECT_FALSE(count->accepts(bad));
    EXPECT_TRUE(d.option("size")->accepts("1.3"));
    EXPECT_FALSE(d.option("size")->accepts("1.2"));
    EXPECT_TRUE(d.option("bounce")->accepts("0.7"));
    EXPECT_FALSE(d.option("bounce")->accepts("0.8"));
    ASSERT_NE(NativeScenes::typeFor("dice"), nullptr);
}

// The kinds come from a fixed pattern of 13, which the default scene shows in full. Switched-off
// kinds are struck from it, and the rest repeats until count is reached.
TEST(DiceScene, KindsFollowTheSetAndTheToggles) {
    EXPECT_EQ(makeDice()->kinds,
              (std::vector<DieKind>{d20, d6, d12, d10, d8, d4, d20, d6, d10, d12, d8, d6, d4}));
    // With d20 and d6 left, the pattern shrinks to its places 0, 1, 6, 7 and 11: d20, d6, d20, d6,
    // d6. Five dice use it up exactly; seven start it again and end in d20, d6.
    SceneOptionValues onlyTwo = {
        {"d4", "false"}, {"d8", "false"}, {"d10", "false"}, {"d12", "false"}};
    onlyTwo["count"] = "5";
    EXPECT_EQ(makeDice(onlyTwo)->kinds, (std::vector<DieKind>{d20, d6, d20, d6, d6}));
    onlyTwo["count"] = "7";
    EXPECT_EQ(makeDice(onlyTwo)->kinds, (std::vector<DieKind>{d20, d6, d20, d6, d6, d20, d6}));
    // With no kind left to choose from, the dice fall back to d6 instead of leaving an empty
    // table.
    SceneOptionValues none = {{"d4", "false"},  {"d6", "false"},  {"d8", "false"}, {"d10", "false"},
                              {"d12", "false"}, {"d20", "false"}, {"count", "3"}};
    EXPECT_EQ(makeDice(none)->kinds, (std::vector<DieKind>{d6, d6, d6}));
    EXPECT_EQ(makeDice({{"set", "d20"}, {"count", "2"}})->kinds, (std::vector<DieKind>{d20, d20}));

    // A surprise set draws its kinds anew on a roll, while the mixed set further down keeps them.
    // Thirty dice make an equal second draw very unlikely, and the fixed seed makes the outcome
    // the same on each run.
    auto surprise = makeDice({{"set", "surprise"}, {"count", "30"}});
    const auto first = surprise->kinds;
    surprise->rollAll();
    EXPECT_NE(surprise->kinds, first);
    auto mixed = makeDice();
    const auto kept = mixed->kinds;
    mixed->rollAll();
    EXPECT_EQ(mixed->kinds, kept);
}

TEST(DiceScene, SameSeedSameRollAndTheDiceComeToRest) {
    auto a = makeDice({}, 7);
    auto b = makeDice({}, 7);
    const int frames = framesUntilRest(*a);
    ASSERT_GT(frames, 0);
    EXPECT_EQ(framesUntilRest(*b), frames);
    // Exact comparison, with no tolerance: the two scenes must run through identical arithmetic,
    // so a change in the order of bodies, contacts or random draws in one run alone would show
    // here.
    for (std::size_t i = 0; i < a->world.bodies.size(); ++i) {
        EXPECT_EQ(a->world.bodies[i].position, b->world.bodies[i].position);
        EXPECT_EQ(a->world.bodies[i].orientation, b->world.bodies[i].orientation);
        // Every die is inside the box and on or above the table.
        EXPECT_LE(std::abs(a->world.bodies[i].position.x), a->halfX());
        EXPECT_LE(std::abs(a->world.bodies[i].position.y), 11);
        EXPECT_GE(a->world.bodies[i].position.z, 0);
    }
    // Rest has to be stable: a further update still reports that nothing moves.
    EXPECT_TRUE(a->isAtRest());
    EXPECT_FALSE(a->update(1.0 / 60));
}

TEST(DiceScene, OneDieDroppedLandsOnAPinnedFace) {
    // One d6 and one d20, each alone on the table, seeds fixed: the face they rest on is part of
    // the deterministic behaviour.
    struct Case {
        SceneOptionValues options;
        std::uint64_t seed;
        // An index into the shape's faces, not the number printed on the die. In the faceValues
        // table of DiceShapesTests, face 1 of the d6 carries 2 and face 13 of the d20 carries 17.
        int face;
    };
    const Case cases[] = {{{{"set", "d6"}, {"count", "1"}}, 3, 1},
                          {{{"set", "d20"}, {"count", "1"}}, 11, 13}};
    for (const Case& c : cases) {
        auto scene = makeDice(c.options, c.seed);
        ASSERT_GT(framesUntilRest(*scene), 0);
        // world.face gives the index of the face that looks in the given direction. The check
        // below turns that face's normal from the die's own frame into the table's: z under -0.99
        // means the die lies within about 8 degrees of flat, not propped on an edge.
        const int down = scene->world.face(0, {0, 0, -1});
        const auto& body = scene->world.bodies[0];
        const Vec3 normal =
            body.orientation.rotate(scene->world.shapes()[body.shape].faces()[down].normal);
        EXPECT_LT(normal.z, -0.99);
        EXPECT_EQ(scene->world.face(0, {0, 0, 1}), c.face);
    }
}

TEST(DiceScene, OptionsRefuseRepeatsAndRelayOnSetChanges) {
    auto scene = makeDice();
    // setOption returns whether anything changed: 13 is already the count, "nonsense" is no
    // option, and 31 is beyond the range.
    EXPECT_FALSE(scene->setOption("count", "13"));
    EXPECT_FALSE(scene->setOption("nonsense", "1"));
    EXPECT_FALSE(scene->setOption("count", "31"));
    // The old dice must lie still first, or their saved positions could not tell the relay from
    // ordinary rolling.
    ASSERT_GT(framesUntilRest(*scene), 0);
    std::vector<Vec3> before;
    for (const auto& body : scene->world.bodies)
        before.push_back(body.position);
    EXPECT_TRUE(scene->setOption("count", "20"));
    ASSERT_EQ(scene->world.bodies.size(), 20u);
    // The 13 dice already there keep their indices and places and are tossed from them, lifted by
    // 0.5; the seven new ones follow behind them in bodies.
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(scene->world.bodies[i].position, before[i] + Vec3(0, 0, 0.5));
        EXPECT_GT(scene->world.bodies[i].velocity.z, 15.9);
    }
    EXPECT_FALSE(scene->isAtRest());

    EXPECT_TRUE(scene->setOption("size", "1.3"));
    // The d6 has radius 1.2 at size 1, so size 1.3 gives 1.56. Shapes are looked up through
    // shapeIndex by kind, since their order in the world is not the order of the dice.
    EXPECT_NEAR(scene->world.shapes()[scene->shapeIndex[d6]].radius(), 1.2 * 1.3, 1e-12);

    const int looks = scene->looksVersion;
    EXPECT_TRUE(scene->setOption("material", "metal"));
    EXPECT_EQ(scene->material.metalness, 0.85);
    // The counter goes up by exactly one for a change of looks, so whoever compares it with a
    // remembered value can tell that the dice need new colours or finish.
    EXPECT_EQ(scene->looksVersion, looks + 1);
    EXPECT_TRUE(scene->setOption("bounce", "0.6"));
    EXPECT_EQ(scene->world.restitution, 0.6);
}

TEST(DiceScene, ResizeTiltAndClampedSteps) {
    auto scene = makeDice();
    ASSERT_GT(framesUntilRest(*scene), 0);
    std::vector<Vec3> before;
    for (const auto& body : scene->world.bodies)
        before.push_back(body.position);
    const auto planes = scene->world.planes;
    // Doubling both sides keeps their ratio, and the walls are in table units, so neither they nor
    // the dice may move.
    scene->resize(1512 * 2, 982 * 2);
    EXPECT_EQ(scene->world.planes, planes);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(scene->world.bodies[i].position, before[i]);

    // A view narrower than a die: the walls meet but never cross and every die stays in range.
    scene->resize(10, 982);
    EXPECT_LE(-scene->world.planes[2].offset, -scene->world.planes[3].offset + 1e-12);
    for (const auto& body : scene->world.bodies)
        EXPECT_TRUE(std::isfinite(body.position.x));
    EXPECT_TRUE(scene->isAtRest());

    // A small change of gravity, to -60.5, leaves resting dice asleep; -66 wakes them, and
    // gravityAtWake then holds that new value.
    scene->setGravity({0, 0, -55 * 1.1});
    EXPECT_TRUE(scene->isAtRest());
    scene->setGravity({0, 0, -55 * 1.2});
    EXPECT_FALSE(scene->isAtRest());
    EXPECT_EQ(scene->gravityAtWake, (Vec3{0, 0, -55 * 1.2}));

    auto fresh = makeDice();
    // Read from the new scene, not assumed to be zero, so the check below is about what this one
    // update adds.
    const double owed = fresh->owed;
    fresh->update(1);
    // Six fixed steps of 1/120 s: 0.05 s, nothing owed beyond float noise.
    EXPECT_NEAR(fresh->owed, owed, 1e-9);
    // This counts simulated time, so a frame of a whole second adds 6/120 s and not 1 s.
    EXPECT_NEAR(fresh->sinceDisturbed, 0.05, 1e-9);
}

TEST(DiceScene, ColoursAndLedges) {
    auto scene = makeDice({{"diceColours", "#101010"}, {"numberColours", "#ff0000"}});
    // On a body as dark as #101010 the ink is the pale #f7f4ea, although the option names #ff0000.
    EXPECT_EQ(scene->colours(0).ink, SceneColor::fromHex("#f7f4ea"));
    auto classic = makeDice();
    EXPECT_EQ(classic->colours(1).body, SceneColor::fromHex("#e58d7c"));
    // The expected ink goes through readable with the same body and ratio 3, so this pins which
    // colours and ratio are used, not how readable adjusts them.
    EXPECT_EQ(classic->colours(1).ink,
              SceneColor::fromHex("#7c1d22").readable(SceneColor::fromHex("#e58d7c"), 3));
    const auto ledges = classic->weatherLedges();
    ASSERT_EQ(ledges.size(), 13u);
    EXPECT_LT(ledges[0].x0, ledges[0].x1);
}

TEST(DiceScene, PointerPicksCarriesThrowsAndDoubleClickRolls) {
    auto scene = makeDice({{"set", "d6"}, {"count", "1"}}, 5);
    double clock = 100;
    // The lambda refers to the local clock, so clock has to outlive every pointer call on the
    // scene.
    scene->now = [&] { return clock; };
    ASSERT_GT(framesUntilRest(*scene), 0);
    const auto at = scene->viewPoint(scene->world.bodies[0].position);
    scene->pointer(ScenePointerKind::down, at.x, at.y);
    ASSERT_EQ(scene->held, 0);
    EXPECT_TRUE(scene->world.bodies[0].isHeld);
    EXPECT_FALSE(scene->isAtRest());
    // Half a second of frames lets the held die rise to its carrying height of 4.5; the press
    // alone does not put it there.
    for (int i = 0; i < 30; ++i)
        scene->update(1.0 / 60);
    EXPECT_NEAR(scene->world.bodies[0].position.z, 4.5, 0.3);
    // A fast move then release: thrown at most 70 across and 12 up.
    clock += 0.01;
    // The table is 22 units high over 982 points, about 44.6 points a unit, so 300 points in 0.01
    // s is some 670 units a second. The throw must be cut to 70 along its direction, which is why
    // the length is checked and not x alone.
    scene->pointer(ScenePointerKind::move, at.x + 300, at.y);
    clock += 0.01;
    scene->pointer(ScenePointerKind::move, at.x + 600, at.y);
    scene->pointer(ScenePointerKind::up, at.x + 600, at.y);
    EXPECT_FALSE(scene->held);
    EXPECT_NEAR(std::hypot(scene->world.bodies[0].velocity.x, scene->world.bodies[0].velocity.y),
                70, 1e-9);
    EXPECT_EQ(scene->world.bodies[0].velocity.z, 12);

    // Empty-table presses: 0.3 s apart roll, 0.4 s apart do not.
    auto table = makeDice({{"set", "d6"}, {"count", "1"}}, 5);
    table->now = [&] { return clock; };
    ASSERT_GT(framesUntilRest(*table), 0);
    const double emptyX = 5, emptyY = 5;
    // The presses come at 0, 0.4 and 0.7 s. The second is too late to pair with the first but
    // counts as the start of a new pair, which the third completes.
    table->pointer(ScenePointerKind::down, emptyX, emptyY);
    clock += 0.4;
    table->pointer(ScenePointerKind::down, emptyX, emptyY);
    EXPECT_TRUE(table->isAtRest());
    clock += 0.3;
    table->pointer(ScenePointerKind::down, emptyX, emptyY);
    EXPECT_FALSE(table->isAtRest());

    // After a leave the first move has no speed and pushes nothing.
    auto pushed = makeDice({{"set", "d6"}, {"count", "1"}}, 5);
    pushed->now = [&] { return clock; };
    ASSERT_GT(framesUntilRest(*pushed), 0);
    const auto die = pushed->viewPoint(pushed->world.bodies[0].position);
    pushed->pointer(ScenePointerKind::leave, 0, 0);
    // With so short an interval, a speed reckoned from the leave's position (0, 0) would be
    // enormous and would knock the die.
    clock += 0.001;
    pushed->pointer(ScenePointerKind::move, die.x, die.y);
    EXPECT_TRUE(pushed->isAtRest());
}

TEST(DiceScene, StoredLegacyStyleBecomesItsLook) {
    platform::UserDefaults defaults("dice-scene-tests");
    // Values kept from an earlier run would otherwise mix with the two set here.
    defaults.removeDomain();
    defaults.set("scene.dice.style", "pearl");
    defaults.set("scene.dice.count", "5");
    SceneOptionStore store(defaults);
    // Reading the values is what converts the old style: it becomes a material and dice colours
    // and its key is removed, while the separately stored count stays.
    const auto values = store.values(DiceScene::descriptor());
    EXPECT_EQ(values.at("material"), "pearl");
    EXPECT_EQ(values.at("diceColours"), DiceScene::looks()[4].dice);
    EXPECT_EQ(values.at("count"), "5");
    EXPECT_FALSE(defaults.stringForKey("scene.dice.style"));
    EXPECT_TRUE(defaults.synchronize());
}

TEST(DiceScene, ShakingAHeldDieRollsAll) {
    for (const int reversals : {3, 4}) {
        SCOPED_TRACE(reversals);
        auto scene = makeDice({{"set", "d6"}, {"count", "2"}}, 5);
        double clock = 50;
        scene->now = [&] { return clock; };
        ASSERT_GT(framesUntilRest(*scene), 0);
        const auto at = scene->viewPoint(scene->world.bodies[0].position);
        scene->pointer(ScenePointerKind::down, at.x, at.y);
        ASSERT_TRUE(scene->held);
        // Back and forth, 60 points in 0.02 s: far above 25 table units a second.
        double x = at.x;
        // One move more than reversals, since the first sets a direction and each later one turns
        // it round: 3 gives four moves and three turns, one short of a shake.
        for (int i = 0; i <= reversals; ++i) {
            clock += 0.02;
            x += i % 2 == 0 ? 60 : -60;
            scene->pointer(ScenePointerKind::move, x, at.y);
        }
        EXPECT_EQ(scene->held.has_value(), reversals < 4);
        // The second die was never touched, so its upward speed shows that the shake rolls the
        // whole table and does not merely drop the held die.
        EXPECT_EQ(scene->world.bodies[1].velocity.z > 15, reversals >= 4);
    }
}

TEST(DiceScene, ASecondGrabLetsTheFirstDieGo) {
    auto scene = makeDice({{"set", "d6"}, {"count", "2"}}, 5);
    double clock = 10;
    scene->now = [&] { return clock; };
    ASSERT_GT(framesUntilRest(*scene), 0);
    // Both places are taken before the first press, and no update runs in between, so the second
    // die is still where this point says.
    const auto first = scene->viewPoint(scene->world.bodies[0].position);
    const auto second = scene->viewPoint(scene->world.bodies[1].position);
    scene->pointer(ScenePointerKind::down, first.x, first.y);
    // Well beyond the 0.3 s that makes a double press, so the second press is a plain grab. No
    // release comes first: the scene itself has to let go of die 0.
    clock += 1;
    scene->pointer(ScenePointerKind::down, second.x, second.y);
    EXPECT_EQ(scene->held, 1);
    EXPECT_FALSE(scene->world.bodies[0].isHeld);
    EXPECT_TRUE(scene->world.bodies[1].isHeld);
}

TEST(DiceScene, ScreenAndTableMappingsAgree) {
    auto scene = makeDice();
    // View points start at the top left with y downwards; table units have their origin in the
    // middle with y upwards. The view's corner therefore maps to (-halfX, 11).
    const Vec3 corner = scene->onLevel(0, 0, 0);
    EXPECT_NEAR(corner.x, -scene->halfX(), 1e-9);
    EXPECT_NEAR(corner.y, 11, 1e-9);
    // A level nearer the camera shows less of its plane, so the same view corner lies closer to
    // the middle there.
    EXPECT_LT(scene->onLevel(0, 0, 4.5).y, 11);
    const Vec3 p{3, -4, 2};
    const auto s = scene->viewPoint(p);
    // A view point alone fits a whole line of places; the trip back works because it is given the
    // height of p, 2.
    const Vec3 back = scene->onLevel(s.x, s.y, 2);
    EXPECT_NEAR(back.x, 3, 1e-9);
    EXPECT_NEAR(back.y, -4, 1e-9);
}

} // namespace
} // namespace tessaly
