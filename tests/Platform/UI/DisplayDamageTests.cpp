#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/DisplayDamage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"

#include "tests/Platform/UI/ViewTestSupport.hpp"

#include <algorithm>
#include <memory>

namespace tessaly::platform {
namespace {

// Two squares side by side; a tap on the first changes its colour.
struct TwoSquares {
    AnyView body(ViewContext& cx) const {
        auto lit = cx.state<bool>(false);
        return HStack(VAlign::top, 20, {
            Rectangle().fill(lit.get() ? Color::rgb(1, 0, 0) : Color::rgb(0, 0, 1)).frame({.width = 40, .height = 40})
                .onTap([lit] { lit.set(!lit.get()); }).id("first"),
            Rectangle().fill(Color::rgb(0, 1, 0)).frame({.width = 40, .height = 40}).shadow({.radius = 4}).id("second"),
            Text("unchanged"),
        }).frame(Frame::fill(), Align::topLeading());
    }
};

TEST(DisplayDamage, OnlyTheChangedViewIsDamagedAndRedrawn) {
    HostedTree tree(AnyView(TwoSquares{}), {200, 60});
    Bitmap bitmap(200, 60);
    Canvas canvas(bitmap);
    tree.host.draw(canvas);
    EXPECT_FALSE(tree.host.needsDisplay());
    EXPECT_FALSE(tree.host.drawDamage(canvas)) << "an unchanged tree redraws nothing";

    const Rect first = tree.frame("first");
    tree.host.pointerDown({first.x + 5, first.y + 5});
    tree.host.pointerUp({first.x + 5, first.y + 5});
    const auto region = tree.host.drawDamage(canvas);
    ASSERT_TRUE(region);
    EXPECT_TRUE(rectNear(*region, first, 1.0));
    EXPECT_EQ(bitmap.pixel(10, 10), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(bitmap.pixel(80, 10), (Rgba8{0, 255, 0, 255})) << "the neighbour keeps its pixels";

    // A redraw of the region alone gives the same picture as drawing everything.
    Bitmap whole(200, 60);
    Canvas wholeCanvas(whole);
    renderDisplayList(tree.host.displayList(), wholeCanvas);
    for (int y = 0; y < 60; y += 3)
        for (int x = 0; x < 200; x += 3) ASSERT_EQ(bitmap.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
}

// A panel of the kinds of drawing a region redraw may leave out or simplify: a rounded clip, a
// framed outline, a rim stroked in layers, a group casting a shadow from two shapes, a picture
// with rounded corners. Each region drawn alone (cleared and clipped) gives exactly the pixels
// of the whole drawing there: inside the frame, across its edge, beside a shadow, over the picture.
TEST(DisplayDamage, ARegionDrawnAloneMatchesTheWholeDrawing) {
    auto picture = std::make_shared<Bitmap>(64, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) picture->setPixel(x, y, {std::uint8_t(x * 4), std::uint8_t(y * 6), 120, 255});
    DisplayList list;
    list.add(FillRecord{.path = Path::rect({0, 0, 200, 120}), .paint = Color::rgb(0.93, 0.94, 0.96)});
    list.add(PushRecord{.clip = Path::roundedRect({10, 10, 180, 100}, 14),
                        .layer = LayerOptions{.shadow = Shadow{.offset = {0, 3}, .blur = 8, .color = Color::black(0.3f)}}});
    list.add(FillRecord{.path = Path::roundedRect({10, 10, 180, 100}, 14), .paint = Color::white(0.6f)});
    list.add(PopRecord{});
    list.add(PushRecord{.clip = Path::roundedRect({10, 10, 180, 100}, 14)});
    // Two shapes casting one shadow, the second far from the first.
    list.add(PushRecord{.layer = LayerOptions{.shadow = Shadow{.offset = {0, 2}, .blur = 4, .color = Color::black(0.5f)}}});
    list.add(FillRecord{.path = Path::roundedRect({30, 30, 40, 16}, 8), .paint = Color::rgb(0.9, 0.3, 0.2)});
    list.add(FillRecord{.path = Path::ellipse({140, 70, 12, 12}), .paint = Color::white()});
    list.add(PopRecord{});
    list.add(PushRecord{.clip = Path::roundedRect({90, 24.3, 61.3, 38.3}, 6)});
    list.add(ImageRecord{picture, {90, 24.3, 61.3, 38.3}, {.quality = InterpolationQuality::high}});
    list.add(PopRecord{});
    list.add(StrokeRecord{.path = Path::roundedRect({89.5, 23.8, 62.3, 39.3}, 6.5), .paint = Color::black(0.3f), .style = {.width = 1}});
    list.add(PopRecord{});
    list.add(StrokeRecord{.path = Path::roundedRect({10.5, 10.5, 179, 99}, 13.5), .paint = Color::black(0.2f), .style = {.width = 1}});
    list.add(PushRecord{.clip = Path::roundedRect({10, 10, 180, 100}, 14), .layer = LayerOptions{.blendMode = BlendMode::plusLighter}});
    list.add(PushRecord{.layer = LayerOptions{.opacity = 0.6}});
    list.add(StrokeRecord{.path = Path::roundedRect({10.5, 10.5, 179, 99}, 13.5),
                          .paint = LinearGradient{.start = {0, 10}, .end = {0, 110}, .stops = {{0, Color::white()}, {0.35, Color::clear()}}},
                          .style = {.width = 1}});
    list.add(PopRecord{});
    list.add(PopRecord{});

    constexpr double kScale = 2;
    const auto drawing = [&](std::optional<Rect> region) {
        Bitmap bitmap(int(200 * kScale), int(120 * kScale));
        Canvas canvas(bitmap);
        canvas.scale(kScale, kScale);
        renderDisplayList(list, canvas); // what lies outside the region stays as drawn whole
        if (region) {
            canvas.save();
            canvas.clipToRect(*region);
            canvas.clearRect(*region);
            renderDisplayListInRegion(list, canvas, *region);
            canvas.restore();
        }
        return bitmap;
    };
    const Bitmap whole = drawing(std::nullopt);
    const struct {
        const char* name;
        Rect region;
    } regions[] = {
        {"a band inside the frame", {30, 50, 140, 12}},
        {"across the frame's edge", {0, 90, 200, 30}},
        {"beside the first shape's shadow", {72, 26, 10, 30}},
        {"cutting the two shapes' group", {20, 36, 130, 6}},
        {"over the picture's corner", {86, 20, 12, 10}},
        {"just under the picture's top outline", {100, 24, 20, 6}},
        {"a thin strip along the frame", {184, 30, 8, 60}},
        {"around all of the two shapes' shadow", {14, 14, 172, 92}},
    };
    for (const auto& r : regions) {
        const Bitmap alone = drawing(r.region);
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                ASSERT_EQ(alone.pixel(x, y), whole.pixel(x, y)) << r.name << " at " << x << "," << y;
    }
}

TEST(DisplayDamage, ChangesFarApartAreRedrawnApart) {
    DisplayList before, after;
    for (DisplayList* list : {&before, &after}) {
        const Color top = list == &before ? Color::rgb(1, 0, 0) : Color::rgb(0, 0, 1);
        list->add(FillRecord{.path = Path::rect({0, 0, 20, 20}), .paint = top});
        list->add(PushRecord{.layer = LayerOptions{.opacity = 0.5}});
        list->add(FillRecord{.path = Path::rect({0, 40, 20, 20}), .paint = Color::black()});
        list->add(PopRecord{});
        list->add(FillRecord{.path = Path::rect({0, 100, 20, 20}), .paint = list == &before ? top : Color::white()});
        list->add(FillRecord{.path = Path::rect({0, 110, 20, 20}), .paint = Color::black()});
    }
    const auto regions = displayDamageRegions(before, after);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_TRUE(rectNear(regions[0], {0, 0, 20, 20}));
    EXPECT_TRUE(rectNear(regions[1], {0, 100, 20, 20}));
    EXPECT_TRUE(displayDamageRegions(before, before).empty());

    // Other groups between the equal ends: one rectangle around everything that may differ.
    DisplayList regrouped = after;
    regrouped.records.insert(regrouped.records.begin() + 1, PushRecord{});
    regrouped.records.insert(regrouped.records.begin() + 2, PopRecord{});
    const auto one = displayDamageRegions(before, regrouped);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(rectNear(one[0], *displayDamage(before, regrouped)));
}

TEST(DisplayDamage, GroupChangesDamageTheWholeGroup) {
    DisplayList before, after;
    for (DisplayList* list : {&before, &after}) {
        list->add(PushRecord{.transform = list == &before ? AffineTransform{} : AffineTransform::translation(10, 0)});
        list->add(FillRecord{.path = Path::rect({0, 0, 20, 20}), .paint = Color::black()});
        list->add(PopRecord{});
        list->add(FillRecord{.path = Path::rect({100, 100, 5, 5}), .paint = Color::black()});
    }
    const auto damage = displayDamage(before, after);
    ASSERT_TRUE(damage);
    EXPECT_TRUE(rectNear(*damage, {0, 0, 30, 20}));
    EXPECT_FALSE(displayDamage(before, before));
}

// A material blurs what lies under it: it is drawn again where that changed, all of it (the blur
// spreads a change across it), and only then. A change drawn over it, or beyond its reach, leaves
// it as it was; drawing code that does not say what it depends on is drawn again every time.
TEST(DisplayDamage, MaterialsAreRedrawnOnlyWhereWhatLiesUnderThemChanged) {
    const Rect glass{100, 0, 40, 40};
    struct Case {
        const char* name;
        Rect change;
        bool changeOverGlass = false; // drawn after the material instead of before it
        bool glassKnown = true;       // the material's record says what it depends on
        bool glassRedrawn = false;
    };
    const Case cases[] = {
        {"a change far away", {0, 0, 20, 20}},
        {"a change under the glass", {110, 10, 10, 10}, false, true, true},
        {"a change beside the glass within its blur's reach", {145, 0, 4, 4}, false, true, true},
        {"a change drawn over the glass", {110, 10, 10, 10}, true},
        {"drawing that says nothing of itself", {0, 0, 20, 20}, false, false, true},
    };
    const auto identity = std::make_shared<const int>(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayList before, after;
        for (DisplayList* list : {&before, &after}) {
            const FillRecord change{.path = Path::rect(c.change),
                                    .paint = list == &before ? Color::rgb(1, 0, 0) : Color::rgb(0, 0, 1)};
            if (!c.changeOverGlass) list->add(change);
            list->add(CustomRecord{.draw = [](Canvas&, Size) {},
                                   .bounds = glass,
                                   .identity = c.glassKnown ? identity : nullptr,
                                   .backdropReach = 10.0});
            if (c.changeOverGlass) list->add(change);
            list->add(FillRecord{.path = Path::rect({300, 300, 5, 5}), .paint = Color::black()});
        }
        const auto regions = displayDamageRegions(before, after);
        const auto covers = [&](const Rect& area) {
            return std::any_of(regions.begin(), regions.end(), [&](const Rect& r) {
                return r.x <= area.x && r.y <= area.y && r.maxX() >= area.maxX() && r.maxY() >= area.maxY();
            });
        };
        EXPECT_TRUE(covers(c.change));
        EXPECT_EQ(covers(glass), c.glassRedrawn);
        const auto damage = displayDamage(before, after);
        ASSERT_TRUE(damage);
        EXPECT_EQ(damage->x <= glass.x && damage->maxX() >= glass.maxX() && damage->maxY() >= glass.maxY(),
                  c.glassRedrawn);
        EXPECT_TRUE(displayDamageRegions(after, after).empty() || !c.glassKnown) << "the same list paints the same";
    }
}

} // namespace
} // namespace tessaly::platform
