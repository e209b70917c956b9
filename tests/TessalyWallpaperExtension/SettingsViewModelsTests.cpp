/*
 * Fixes the property-list form of the settings models: which keys appear, how optionals and enum
 * cases are written, and how decoding picks a case or throws. One small hand-built group is
 * encoded, then read key by key, decoded back for equality, or damaged and decoded again. The last
 * test sends the same kind of tree through ShimViewModelsXPC into a keyed archive and reads it
 * back under its key, while a plain coder and decoding are refused.
 */
#include "TessalyWallpaperExtension/SettingsViewModels.hpp"

#include "Platform/Foundation/KeyedArchive.hpp"
#include "Platform/Foundation/Log.hpp"
#include "TessalyWallpaperExtension/ShimViewModelsXPC.hpp"

#include <gtest/gtest.h>

namespace tessaly::extension {
namespace {

using platform::PropertyList;
using Dictionary = PropertyList::Dictionary;

// The group's allChoiceID, contextMenu and thumbnail are left unset here and the choice's name is
// nullopt, because the first test relies on them to show that an unset value leaves no key.
SettingsGroup sampleGroup() {
    ChoiceID id{
        .id = "c",
        .descriptor = {.provider = {"p"}, .identifier = "c", .files = {}, .configuration = {}}};
    ChoiceDescriptor choice{.id = id,
                            .provider = {"p"},
                            .identifier = "c",
                            .name = std::nullopt,
                            .localizedDescription = "",
                            .thumbnail = ThumbnailImage{"file:///t.jpg"},
                            .isDownloaded = true,
                            .options = {}};
    SettingsItem item{.id = id,
                      .localizedName = "n",
                      .thumbnail = ThumbnailImage{"file:///t.jpg"},
                      .choice = choice};
    return {.id = {"g"},
            .items = {item},
            .localizedName = "g",
            .sortOrder = -100,
            .shouldHideItemLabels = false};
}

// Unset optionals leave no key at all, whereas false, empty strings and empty arrays are written
// out. A reader can therefore tell "not given" from "given but empty".
TEST(SettingsViewModels, PresenceRulesAndEnumFormsOfTheEncodedTree) {
    SettingsViewModels models{.desktop = SettingsViewModel{.groups = {sampleGroup()}}};
    auto tree = encode(models);
    ASSERT_TRUE(tree.dictionary());
    EXPECT_EQ(tree.dictionary()->size(), 1u); // no screenSaver key
    auto& model = *tree.find("desktop");
    // An enum case without a payload becomes a dictionary with the case name as its one key and an
    // empty dictionary as its value.
    EXPECT_EQ(*model.find("refreshPolicy"), PropertyList(Dictionary{{"default", Dictionary{}}}));
    EXPECT_EQ(model.find("isModificationDisabled")->boolean(), false);
    auto& group = (*model.find("groups")->array())[0];
    EXPECT_EQ(group.find("shouldHideItemLabels")->boolean(), false);
    EXPECT_FALSE(group.find("allChoiceID"));
    EXPECT_FALSE(group.find("contextMenu"));
    EXPECT_FALSE(group.find("thumbnail"));
    EXPECT_EQ(*group.find("disposability"), PropertyList(Dictionary{{"none", Dictionary{}}}));
    auto& choice = *(*group.find("items")->array())[0].find("choice");
    EXPECT_FALSE(choice.find("name"));
    EXPECT_EQ(*choice.find("localizedDescription")->string(), "");
    EXPECT_EQ(*choice.find("provider")->string(), "p"); // the bare raw value
    EXPECT_EQ(choice.find("options")->array()->size(), 0u);
    EXPECT_EQ(choice.find("id")->find("descriptor")->find("files")->array()->size(), 0u);
    EXPECT_EQ(*choice.find("thumbnail")->find("image")->find("url"), encodeURL("file:///t.jpg"));

    // A desktop model without groups still writes the groups key, with an empty array.
    SettingsViewModels empty{.desktop = SettingsViewModel{}};
    EXPECT_EQ(encode(empty).find("desktop")->find("groups")->array()->size(), 0u);

    // Round trip.
    models.screenSaver = models.desktop;
    // The desktop copy holds false and this one nothing, so the round trip must keep the two
    // states apart.
    models.screenSaver->groups[0].shouldHideItemLabels = std::nullopt;
    EXPECT_EQ(decodeViewModels(encode(models)), models);
}

TEST(SettingsViewModels, DecodingFollowsTheCaseOrderAndFailsOnMissingRequiredKeys) {
    // With both cases present the image wins and the shuffle list is ignored.
    EXPECT_EQ(
        decodeThumbnail(Dictionary{{"image", Dictionary{{"url", encodeURL("file:///a")}}},
                                   {"shuffleImages", Dictionary{{"urls", PropertyList::Array{}}}}}),
        Thumbnail(ThumbnailImage{"file:///a"}));
    // A dictionary without a known case does not throw here: it gives an image with the root file
    // URL.
    EXPECT_EQ(decodeThumbnail(Dictionary{}), Thumbnail(ThumbnailImage{"file:///"}));
    EXPECT_EQ(decodeDisposability(Dictionary{{"other", Dictionary{}}}), Disposability::none);
    EXPECT_EQ(decodeContentBadge(Dictionary{{"video", Dictionary{}}, {"dynamic", Dictionary{}}}),
              ContentBadge::video);
    // The payload of a case sits one level deeper, under "_0".
    EXPECT_EQ(
        decodeMenuPickerItem(Dictionary{{"divider", Dictionary{{"_0", Dictionary{{"id", "d"}}}}}}),
        MenuPickerItemEnum(MenuPickerDivider{"d"}));
    // Unlike the lenient cases above, a picker without its payload is an error.
    EXPECT_THROW(decodeWallpaperOption(Dictionary{{"picker", Dictionary{}}}), SettingsDecodeError);
    auto tree = encode(SettingsViewModels{.desktop = SettingsViewModel{.groups = {sampleGroup()}}});
    // One missing required key inside the desktop model fails the whole decode instead of
    // defaulting to false.
    tree.dictionary()->at("desktop").dictionary()->erase("isModificationDisabled");
    EXPECT_THROW(decodeViewModels(tree), SettingsDecodeError);
}

TEST(ShimViewModelsXPC, ArchivesUnderItsKeyAndRefusesOtherCodersAndDecoding) {
    ShimViewModelsXPC shim(SettingsViewModels{.desktop = SettingsViewModel{}});
    platform::KeyedUnarchiver reader(shim.archive());
    EXPECT_EQ(reader.rootClassName(), "ShimViewModelsXPC");
    EXPECT_EQ(reader.decode("WallpaperSettingsViewModels"), encode(shim.value()));

    // Capturing starts after the archive was made, so the two records come from the refused encode
    // and the refused decode.
    platform::LogCapture capture;
    platform::Coder plain;
    shim.encode(plain);
    EXPECT_FALSE(ShimViewModelsXPC::decode(reader));
    auto lines = capture.records();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "  [ShimXPC] encode error: coder is not NSKeyedArchiver");
}

} // namespace
} // namespace tessaly::extension
