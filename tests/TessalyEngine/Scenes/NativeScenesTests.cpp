#include "TessalyEngine/Scenes/NativeScenes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tessaly {
namespace {

SceneDescriptor::Option option(std::string id, SceneDescriptor::Option::Kind kind,
                               std::string defaultValue) {
    // The title is copied from option.id because the parameter has already been moved from by
    // then.
    SceneDescriptor::Option option;
    option.id = std::move(id);
    option.title = option.id;
    option.kind = kind;
    option.defaultValue = std::move(defaultValue);
    return option;
}

// A scene that keeps everything it is given and overrides none of the interface's defaults.
class PlainScene final : public InteractiveScene {
public:
    static const SceneDescriptor& descriptor() {
        static const SceneDescriptor descriptor = [] {
            SceneDescriptor d;
            d.id = "plain";
            d.title = "Plain";
            d.options = {{option("glow", SceneDescriptor::Option::Kind::toggle, "false"),
                          option("tint", SceneDescriptor::Option::Kind::colour, "#102030")}};
            return d;
        }();
        return descriptor;
    }

    PlainScene(double width, double height, const SceneOptionValues& options, std::uint64_t seed)
        : width(width), height(height), options(options), seed(seed) {}

    void resize(double w, double h) override {
        width = w;
        height = h;
    }
    bool setOption(const std::string& id, const std::string& value) override {
        // An unknown id or a value the option doesn't accept returns false and leaves the stored
        // options as they were.
        const auto* found = descriptor().option(id);
        if (!found || !found->accepts(value)) return false;
        options[id] = value;
        return true;
    }
    void pointer(ScenePointerKind kind, double x, double y) override { pointers.push_back(kind); }
    bool update(double) override { return false; }
    bool isAtRest() const override { return true; }

    double width, height;
    SceneOptionValues options;
    std::uint64_t seed;
    std::vector<ScenePointerKind> pointers;
};

// A scene type that answers every type-level property itself.
class WavyScene final : public InteractiveScene {
public:
    // SceneType::of picks these constants up from the class. PlainScene declares none of them, so
    // its entry shows the fallback values.
    static constexpr bool wakesByItself = true;
    static constexpr bool needsMultisampling = false;
    static constexpr double renderScaleLimit = 1.25;

    static const SceneDescriptor& descriptor() {
        static const SceneDescriptor descriptor = [] {
            SceneDescriptor d;
            d.id = "waves";
            d.title = "Waves";
            return d;
        }();
        return descriptor;
    }
    WavyScene(double, double, const SceneOptionValues&, std::uint64_t) {}
    void resize(double, double) override {}
    bool setOption(const std::string&, const std::string&) override { return false; }
    void pointer(ScenePointerKind, double, double) override {}
    bool update(double) override { return true; }
    bool isAtRest() const override { return false; }
    std::optional<int> frameRateLimit() const override { return 30; }
    std::optional<double> wakeAfter() const override { return 4; }
};

// The list is built once and kept, so addresses of its elements can be compared across calls.
// Tests also index it by position: 0 is "plain", 1 is "waves".
const std::vector<SceneType>& testTypes() {
    static const std::vector<SceneType> types = {SceneType::of<PlainScene>(),
                                                 SceneType::of<WavyScene>()};
    return types;
}

TEST(NativeScenes, LooksTypesUpByExactID) {
    EXPECT_EQ(NativeScenes::typeFor(testTypes(), "waves"), &testTypes()[1]);
    EXPECT_EQ(NativeScenes::typeFor(testTypes(), "plain"), &testTypes()[0]);
    // Near misses in case, length and trailing space must all fail, as must the empty id.
    for (const char* id : {"Waves", "", "wave", "waves "})
        EXPECT_EQ(NativeScenes::typeFor(testTypes(), id), nullptr) << "'" << id << "'";
    EXPECT_EQ(NativeScenes::make(testTypes(), "nope", 10, 10, {}, 1, {}), nullptr);
}

TEST(NativeScenes, MakeResolvesTheOptionsFirst) {
    // "TRUE" is not an accepted toggle value, so glow falls back to its default "false". The valid
    // tint is kept, and "extra" is dropped because the descriptor has no such option.
    const auto scene = NativeScenes::make(testTypes(), "plain", 640, 480,
                                          {{"glow", "TRUE"}, {"tint", "#ffffff"}, {"extra", "1"}},
                                          0xFFFFFFFFFFFFFFFFull, {});
    ASSERT_NE(scene, nullptr);
    const auto& plain = dynamic_cast<const PlainScene&>(*scene);
    EXPECT_EQ(plain.options, (SceneOptionValues{{"glow", "false"}, {"tint", "#ffffff"}}));
    EXPECT_EQ(plain.width, 640);
    EXPECT_EQ(plain.height, 480);
    // With all 64 bits set, the seed would come back changed if it passed through a narrower
    // integer on the way.
    EXPECT_EQ(plain.seed, 0xFFFFFFFFFFFFFFFFull);
}

TEST(NativeScenes, InterfaceDefaults) {
    const SceneType& plainType = testTypes()[0];
    EXPECT_FALSE(plainType.wakesByItself);
    EXPECT_TRUE(plainType.needsMultisampling);
    // isinf is true for either sign, so the second check rules out negative infinity.
    EXPECT_TRUE(std::isinf(plainType.renderScaleLimit) && plainType.renderScaleLimit > 0);

    const auto scene = plainType.make(100, 100, {}, 7, {});
    EXPECT_FALSE(scene->frameRateLimit());
    EXPECT_FALSE(scene->wakeAfter());
    // PlainScene overrides neither call, so the inherited versions must leave its options alone.
    // Comparing with defaults() also shows that make on the type itself fills in an empty option
    // set.
    scene->setGravity({0, 0, -55});
    scene->shake();
    const auto& plain = dynamic_cast<const PlainScene&>(*scene);
    EXPECT_EQ(plain.options, PlainScene::descriptor().defaults());
    EXPECT_TRUE(scene->weatherLedges().empty());

    const SceneType& wavyType = testTypes()[1];
    EXPECT_TRUE(wavyType.wakesByItself);
    EXPECT_FALSE(wavyType.needsMultisampling);
    EXPECT_EQ(wavyType.renderScaleLimit, 1.25);
    const auto wavy = wavyType.make(1, 1, {}, 1, {});
    EXPECT_EQ(wavy->frameRateLimit(), 30);
    EXPECT_EQ(wavy->wakeAfter(), 4.0);
    EXPECT_TRUE(wavy->weatherLedges().empty());
}

TEST(NativeScenes, RegistryFollowsTheFixedOrder) {
    const auto& all = NativeScenes::all();
    // The registry may hold fewer scenes than ids lists, but not more.
    EXPECT_LE(all.size(), NativeScenes::ids.size());
    std::size_t previous = 0;
    for (const SceneType& type : all) {
        // An id missing from the list gives a position equal to ids.size(), which the assertion
        // below turns into a failure.
        const auto position = static_cast<std::size_t>(
            std::find(NativeScenes::ids.begin(), NativeScenes::ids.end(), type.descriptor().id) -
            NativeScenes::ids.begin());
        ASSERT_LT(position, NativeScenes::ids.size()) << type.descriptor().id;
        // The first entry is exempt because it may sit at position 0, the starting value of
        // previous. Later ones must be strictly greater, which also catches duplicates: positions
        // 0, 2, 3 pass, while 0, 2, 2 fails.
        EXPECT_TRUE(&type == &all.front() || position > previous) << type.descriptor().id;
        previous = position;
        EXPECT_EQ(NativeScenes::typeFor(type.descriptor().id), &type);
    }
    EXPECT_EQ(NativeScenes::typeFor("no-such-scene"), nullptr);
    EXPECT_EQ(NativeScenes::make("no-such-scene", 1, 1, {}, 1, {}), nullptr);
}

TEST(ScenePointerKind, RawValues) {
    for (auto kind : {ScenePointerKind::move, ScenePointerKind::down, ScenePointerKind::up,
                      ScenePointerKind::leave}) {
        EXPECT_EQ(scenePointerKindFromRawValue(rawValue(kind)), kind);
    }
    // The round trip alone would pass with any distinct spellings, so this pins one actual text.
    EXPECT_EQ(rawValue(ScenePointerKind::leave), "leave");
    for (const char* text : {"drag", "Move", "", "up "})
        EXPECT_FALSE(scenePointerKindFromRawValue(text)) << text;
}

} // namespace
} // namespace tessaly
