#include "Platform/Graphics/TextLayoutCache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessaly::platform {
namespace {

// What a layout shows, to tell a kept layout from the one a change of text or options asks for.
struct Shown {
    double width = 0, height = 0;
    int lines = 0;
    bool truncated = false;
    bool operator==(const Shown&) const = default;
};

Shown shown(const TextLayout& layout) {
    return {layout.size().width, layout.size().height, layout.lineCount(), layout.isTruncated()};
}

// Text laid out again with the same options gets the kept layout; any change of the text, the
// width, the font or another option gets a layout of its own, the one a new layout would be.
TEST(TextLayoutCache, KeepsALayoutOnlyForTheSameTextAndOptions) {
    const std::string text = "Light rain falls over the hills this evening";
    const TextOptions options{.font = Font::system(14), .maxWidth = 140};
    const auto first = TextLayoutCache::layout(text, options);
    EXPECT_EQ(TextLayoutCache::layout(text, options), first) << "the same text and options";

    struct Case {
        const char* what;
        std::string text;
        TextOptions options;
    };
    const auto with = [&](auto change) {
        TextOptions changed = options;
        change(changed);
        return changed;
    };
    const Case cases[] = {
        {"other text", "Light rain falls over the hills this evening, snow after midnight", options},
        {"a shorter text", "Light rain", options},
        {"a narrower width", text, with([](TextOptions& o) { o.maxWidth = 90; })},
        {"no width", text, with([](TextOptions& o) { o.maxWidth = 0; })},
        {"a larger font", text, with([](TextOptions& o) { o.font.size = 15; })},
        {"a bolder font", text, with([](TextOptions& o) { o.font.weight = FontWeight::bold; })},
        {"the rounded face", text, with([](TextOptions& o) { o.font.design = FontDesign::rounded; })},
        {"tracking", text, with([](TextOptions& o) { o.tracking = 1; })},
        {"a line limit", text, with([](TextOptions& o) { o.lineLimit = 1; })},
        {"a span", text, with([](TextOptions& o) { o.spans = {{.start = 0, .end = 44, .weight = FontWeight::heavy}}; })},
    };
    for (const Case& c : cases) {
        const auto kept = TextLayoutCache::layout(c.text, c.options);
        EXPECT_NE(kept, first) << c.what;
        EXPECT_EQ(shown(*kept), shown(TextLayout(c.text, c.options))) << c.what;
        EXPECT_NE(shown(*kept), shown(*first)) << c.what;
    }
    EXPECT_EQ(shown(*TextLayoutCache::layout(text, options)), shown(TextLayout(text, options)))
        << "the first layout still answers for its own text";
}

// The cache keeps a bounded number of layouts: after many others, a layout is made again.
TEST(TextLayoutCache, ForgetsTheLeastRecentlyUsed) {
    const TextOptions options{.font = Font::system(12)};
    const auto first = TextLayoutCache::layout("first of many", options);
    for (std::size_t i = 0; i < TextLayoutCache::kCapacity; ++i)
        (void)TextLayoutCache::layout("label " + std::to_string(i), options);
    const auto again = TextLayoutCache::layout("first of many", options);
    EXPECT_NE(again, first);
    EXPECT_EQ(shown(*again), shown(*first));
}

} // namespace
} // namespace tessaly::platform
