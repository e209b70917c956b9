#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/DisplayDamage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"

#include "tests/Platform/UI/ViewTestSupport.hpp"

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

} // namespace
} // namespace tessaly::platform
