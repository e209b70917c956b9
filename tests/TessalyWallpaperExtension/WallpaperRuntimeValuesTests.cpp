/*
 * Checks the helpers that read values out of nested IPC objects and those that build reply
 * objects. Reading goes by labels and nesting and falls back to defaults or nothing when a value
 * is absent or of the wrong type. Building needs a registered class with the expected member, so
 * the reply test adds classes to the shared registry step by step and clears it at both ends.
 */
#include "TessalyWallpaperExtension/WallpaperRuntimeValues.hpp"

#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Ipc/IpcClassRegistry.hpp"

#include <gtest/gtest.h>

namespace tessaly::extension {
namespace {

using platform::IpcUuid;
using platform::IpcValue;
namespace Values = WallpaperRuntimeValues;
namespace Registry = platform::IpcClassRegistry;

// Wraps the value in that many single-member objects: 2 gives Box{rawValue: Box{rawValue: inner}},
// and 0 returns the value unchanged.
IpcValue nest(IpcValue inner, int levels) {
    for (int i = 0; i < levels; ++i)
        inner = IpcValue::object("Box", {{"rawValue", inner}});
    return inner;
}

TEST(WallpaperRuntimeValues, UuidsAreFoundDepthFirstAtMostSevenLevelsDown) {
    auto first = IpcUuid::random(), second = IpcUuid::random();
    EXPECT_EQ(Values::uuid(IpcValue(first)), first);
    // Seven wrappers are the limit: the value is still found here, and one more level hides it.
    EXPECT_EQ(Values::uuid(nest(IpcValue(first), 7)), first);
    EXPECT_FALSE(Values::uuid(nest(IpcValue(first), 8)));
    // The first id lies three boxes down in "a", the second directly in "b". A breadth-first
    // search would return the second, so this pins the order.
    auto both =
        IpcValue::object("Pair", {{"a", nest(IpcValue(first), 3)}, {"b", IpcValue(second)}});
    EXPECT_EQ(Values::uuid(both), first);
    EXPECT_FALSE(Values::uuid(IpcValue()));
}

TEST(WallpaperRuntimeValues, DestinationsReadTheirLabelsAndKeepDefaults) {
    EXPECT_EQ(Values::destination(IpcValue()), Values::Destination{});
    // Without a destination label the size, scale and display keep their defaults, but the preview
    // flag is still read.
    auto previewOnly = IpcValue::object(
        "R", {{"rawValue", IpcValue::object("Q", {{"isPreview", IpcValue(true)}})}});
    EXPECT_EQ(Values::destination(previewOnly), (Values::Destination{.isPreview = true}));
    // The preview flag holds a string here: it keeps its default of false and does not spoil the
    // values beside it.
    auto full = IpcValue::object(
        "R", {{"rawValue",
               IpcValue::object(
                   "Q", {{"destination",
                          IpcValue::object("D", {{"size", IpcValue(platform::IpcSize{800, 600})},
                                                 {"scaleFactor", IpcValue(1.0)},
                                                 {"directDisplayID", IpcValue(std::uint32_t{5})}})},
                         {"isPreview", IpcValue("not a Bool")}})}});
    EXPECT_EQ(Values::destination(full),
              (Values::Destination{
                  .width = 800, .height = 600, .scale = 1, .isPreview = false, .displayID = 5u}));
    // Labels on the request itself are not looked at.
    auto shallow = IpcValue::object("R", {{"isPreview", IpcValue(true)}});
    EXPECT_FALSE(Values::destination(shallow).isPreview);
}

TEST(WallpaperRuntimeValues, ReplyObjectsAreMadeOnlyForMembersThatExist) {
    Registry::clear();
    EXPECT_FALSE(Values::remoteContext(7));
    Registry::add({.name = "WallpaperRemoteContextXPC", .members = {"other"}});
    EXPECT_FALSE(Values::remoteContext(7)); // no "box": nothing is written anywhere
    // Adding a class under a name already present replaces the earlier entry, so the member is
    // found now.
    Registry::add({.name = "WallpaperRemoteContextXPC", .members = {"box"}});
    auto context = Values::remoteContext(7);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->object()->members[0].second.unsigned32(), 7u);

    Registry::add({.name = "WallpaperSnapshotXPC", .members = {"rawValue"}});
    auto surface = platform::SharedSurface::make(2, 2);
    EXPECT_EQ(Values::snapshot(surface)->object()->members[0].second.surface(), surface);

    SettingsViewModels models{.desktop = SettingsViewModel{}};
    // The settings class has not been registered yet, so there is nothing to wrap the models in.
    EXPECT_FALSE(Values::settings(models));
    Registry::add(
        {.name = "WallpaperSettingsViewModelsXPC", .members = {"WallpaperSettingsViewModels"}});
    auto settings = Values::settings(models);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->className(), "WallpaperSettingsViewModelsXPC");
    // The models travel as the encoded property-list tree inside the reply object's member.
    auto& tree = settings->object()->members[0].second;
    ASSERT_TRUE(tree.dictionary());
    EXPECT_TRUE(tree.dictionary()->contains("desktop"));
    Registry::clear();
}

} // namespace
} // namespace tessaly::extension
