#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/DisplayDamage.hpp"
#include "Platform/UI/Grid.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/LazyGrid.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"

#include "tests/Platform/UI/ViewTestSupport.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::platform {
namespace {

constexpr double kScale = 2;
const Size kWindow{220, 200};

// A picture several times larger than it is drawn (as thumbnails are): stripes and a ramp, so
// that a sampling that depends on where it lands shows.
std::shared_ptr<const Bitmap> stripedPicture() {
    static const auto bitmap = [] {
        auto made = std::make_shared<Bitmap>(160, 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x)
                made->setPixel(x, y, Rgba8{std::uint8_t((x * 7) % 256), std::uint8_t(y * 2), std::uint8_t((x / 3 + y) % 2 * 200), 255});
        return std::shared_ptr<const Bitmap>(made);
    }();
    return bitmap;
}

// A card of the list: pictures drawn small, one with rounded corners, a caption, a frame; it casts a
// shadow while the pointer is over it.
struct ScrollCard {
    int index = 0;
    AnyView body(ViewContext& cx) const {
        auto hovered = cx.state<bool>(false);
        AnyView art = Image(stripedPicture()).resizable().interpolation(InterpolationQuality::high)
                          .frame({.width = 61.3, .height = 38.3})
                          .clipShape(RoundedRectangle(6))
                          .overlay(RoundedRectangle(6).strokeBorder(Color::black(0.3f), {.lineWidth = 1}));
        if (hovered.get()) art = art.shadow({.radius = 4, .y = 2});
        // A thumbnail drawn at a quarter of its size, and a picture drawn a little smaller.
        const AnyView small = Image(stripedPicture()).resizable().interpolation(InterpolationQuality::high)
                                  .frame({.width = 19.7, .height = 12.3});
        return HStack(VAlign::center, 7.3,
                      {small, art, VStack(HAlign::leading, 2,
                                   {Text("ScrollCard " + std::to_string(index)).font(Font::system(11.5)),
                                    Rectangle().fill(Color::rgb(0.2, 0.5, 0.9).withAlpha(0.6f)).frame({.width = 40.7, .height = 3.3})})})
            .onHover([hovered](bool inside) { hovered.set(inside); })
            .opacity(index % 5 == 0 ? 0.7 : 1);
    }
};

// A panel casting a shadow, holding a scroll view of cards, with a border and a badge drawn over
// the scroll view; the background is one colour or a gradient.
struct ScrollPanel {
    bool gradientBackground = false;
    bool blurredBadge = false;
    AnyView body(ViewContext&) const {
        std::vector<AnyView> cards;
        for (int i = 0; i < 30; ++i) cards.push_back(AnyView(ScrollCard{i}).id("card" + std::to_string(i)));
        // A badge of two shapes: its shadow is worked out from the group's pixels, within the clip.
        AnyView badge = ZStack({Capsule().fill(Color::rgb(0.9, 0.3, 0.2)), Circle().fill(Color::white()).frame({.width = 6, .height = 6})})
                            .frame({.width = 30, .height = 12});
        badge = blurredBadge ? badge.shadow({.radius = 3}) : badge.opacity(0.8);
        const AnyView list = ScrollView(VStack(HAlign::leading, 9.7, std::move(cards)).padding(6))
                                 .id("list")
                                 .frame(Frame::fill())
                                 .overlay(badge.padding(8), Align::topTrailing());
        const AnyView panel = list.padding(14)
                                  .background(RoundedRectangle(14).fill(Color::white(0.7f)).shadow({.radius = 8, .y = 3}))
                                  .overlay(RoundedRectangle(14).strokeBorder(Color::black(0.2f), {.lineWidth = 1}).allowsHitTesting(false))
                                  .padding(12);
        if (gradientBackground)
            return panel.background(LinearGradientStyle{.stops = {{0, Color::rgb(0.9, 0.9, 1)}, {1, Color::rgb(0.7, 0.8, 0.9)}}});
        return panel.background(Color::rgb(0.93, 0.94, 0.96));
    }
};

Bitmap fullScrollDrawing(ViewHost& host) {
    Bitmap bitmap(int(kWindow.width * kScale), int(kWindow.height * kScale));
    Canvas canvas(bitmap);
    canvas.scale(kScale, kScale);
    renderDisplayList(host.displayList(), canvas);
    return bitmap;
}

// The largest difference of one channel between two drawings, and where.
struct Difference {
    int worst = 0, x = 0, y = 0;
};
Difference compareDrawings(const Bitmap& a, const Bitmap& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
            const int worst = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
            if (worst > d.worst) d = {worst, x, y};
        }
    return d;
}

// Scrolling a view and redrawing what changed (moving pixels where that is exact) leaves the same
// picture as drawing everything, step after step: several distances both ways, steps that land
// between device pixels, past either end, with the pointer over a card and over a gap.
TEST(ScrollRedraw, MovedPixelsMatchAFullDrawing) {
    struct Step {
        double delta;
        bool moves; // whether the pixels in sight may be moved rather than drawn
    };
    const std::vector<Step> steps = {{-10, true},  {-10, true},   {-23.5, true}, {7, true},  {-0.25, false},
                                     {-0.25, false}, {-40, true}, {15.5, true},  {-1000, true}, {-5, true},
                                     {1000, true},  {-3, true}};
    struct Case {
        std::string name;
        ScrollPanel panel;
        std::optional<Point> hover;
        // Whether steps by whole device pixels move pixels: always, never (what lies under or
        // over the list is not even), or only once the shadowed card is out of sight.
        enum class Moves { always, never, sometimes } moves;
    };
    const std::vector<Case> cases = {
        {"plain", {}, std::nullopt, Case::Moves::always},
        {"pointer over a card", {}, Point{60, 60}, Case::Moves::sometimes},
        {"gradient behind", {.gradientBackground = true}, std::nullopt, Case::Moves::never},
        {"blurred badge over the list", {.blurredBadge = true}, std::nullopt, Case::Moves::never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedTree tree(AnyView(c.panel), kWindow);
        Bitmap bitmap(int(kWindow.width * kScale), int(kWindow.height * kScale));
        Canvas canvas(bitmap);
        canvas.scale(kScale, kScale);
        tree.host.draw(canvas);
        if (c.hover) {
            tree.host.pointerMoved(*c.hover);
            tree.host.drawDamage(canvas);
        }
        int moved = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const DisplayList before = tree.host.displayList();
            // Over a card's picture, then over the gap beside the list's first card.
            const Point at = i % 2 == 0 ? Point{60, 100} : Point{189, 100};
            tree.host.scroll({.location = at, .deltaY = steps[i].delta});
            tree.host.drawDamage(canvas);
            const auto plan = planScrollRedraw(before, tree.host.displayList(), canvas.transform());
            if (plan) ++moved;
            if (!steps[i].moves || c.moves == Case::Moves::never) {
                EXPECT_FALSE(plan) << "the pixels could not be moved exactly";
            }
            // Exact where pixels move. Redrawing damaged regions over a gradient may differ from
            // drawing it whole by one level (cairo samples the gradient per clipped span).
            const Difference d = compareDrawings(bitmap, fullScrollDrawing(tree.host));
            ASSERT_LE(d.worst, c.moves == Case::Moves::never ? 1 : 0) << "at " << d.x << "," << d.y;
        }
        if (c.moves == Case::Moves::always) {
            EXPECT_GE(moved, 6) << "scrolls by whole device pixels move the pixels in sight";
        }
    }
}

// The scroll panel hosted in the window and drawn whole, at the tests' scale, into a bitmap.
struct DrawnPanel {
    HostedTree tree{AnyView(ScrollPanel{}), kWindow};
    Bitmap bitmap{int(kWindow.width * kScale), int(kWindow.height * kScale)};
    Canvas canvas{bitmap};
    DrawnPanel() {
        canvas.scale(kScale, kScale);
        tree.host.draw(canvas);
    }
};

// A step by whole device pixels redraws little more than the rows it brings into sight: the
// scroll indicator's strip and the rows along an end near the panel's rounded corners stay
// apart from that band instead of widening it.
TEST(ScrollRedraw, AStepRedrawsLittleMoreThanTheRowsItUncovers) {
    DrawnPanel drawn;
    auto& [tree, bitmap, canvas] = drawn;
    const Rect list = tree.frame("list");
    for (const double delta : {-10.0, -10.0, 12.0}) {
        const DisplayList before = tree.host.displayList();
        tree.host.scroll({.location = {60, 100}, .deltaY = delta});
        const auto plan = planScrollRedraw(before, tree.host.displayList(), canvas.transform());
        ASSERT_TRUE(plan);
        // Rows across the list: the band and a few rows along the ends; narrow pieces apart.
        double rows = 0, narrow = 0;
        for (const Rect& r : plan->regions) {
            if (r.width >= list.width * 0.9) rows += r.height;
            else narrow += r.width * r.height;
        }
        EXPECT_LE(rows, std::abs(delta) + 15) << "step " << delta;
        EXPECT_LE(narrow, list.width * list.height * 0.05) << "step " << delta;
        tree.host.drawDamage(canvas);
    }
}

// A step longer than the list (a fling) keeps no pixel in sight: nothing is moved, the whole
// list is drawn again, and where the panel under it is one colour only the cards are drawn over
// that colour, so the panel and its shadow are not drawn again; the picture is that of a full
// drawing, both ways.
TEST(ScrollRedraw, AStepLongerThanTheListDrawsItWholeOverThePanelsColour) {
    DrawnPanel drawn;
    auto& [tree, bitmap, canvas] = drawn;
    const Rect list = tree.frame("list");
    for (const double delta : {-2.5 * list.height, 1.5 * list.height}) {
        SCOPED_TRACE(delta);
        const DisplayList before = tree.host.displayList();
        tree.host.scroll({.location = {60, 100}, .deltaY = delta});
        tree.host.drawDamage(canvas);
        const Difference d = compareDrawings(bitmap, fullScrollDrawing(tree.host));
        ASSERT_EQ(d.worst, 0) << "at " << d.x << "," << d.y;
        const auto plan = planScrollRedraw(before, tree.host.displayList(), canvas.transform());
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->width * plan->height, 0) << "nothing in sight to move";
        double drawn = 0;
        for (const Rect& r : plan->regions)
            drawn += std::max(0.0, std::min(r.maxX(), list.maxX()) - std::max(r.x, list.x)) *
                     std::max(0.0, std::min(r.maxY(), list.maxY()) - std::max(r.y, list.y));
        EXPECT_GE(drawn, list.width * list.height - 1e-6);
        ASSERT_TRUE(plan->even);
        EXPECT_GE(plan->even->height, list.height * 0.7);
    }
}

// A scroll damages only what shows through the scroll view, however long its content; the wheel
// over a gap between its content's views (where the panel behind shows) scrolls it too.
TEST(ScrollRedraw, AScrollDamagesTheVisiblePartAndTheWheelWorksOverGaps) {
    HostedTree tree(AnyView(ScrollPanel{}), kWindow);
    tree.host.displayList();
    const Rect list = tree.frame("list");
    const double top = tree.frame("card1").y;
    // Beside the narrow cards, inside the list: nothing but the panel behind.
    ASSERT_TRUE(tree.host.scroll({.location = {list.maxX() - 6, list.y + 40}, .deltaY = -30}));
    tree.host.displayList();
    EXPECT_NEAR(tree.frame("card1").y, top - 30, 1e-9);
    const auto damage = tree.host.lastDamage();
    ASSERT_TRUE(damage);
    EXPECT_GE(damage->y, list.y - 1e-9);
    EXPECT_LE(damage->maxY(), list.maxY() + 1e-9) << "content scrolled out of sight is not damage";
}

// A long grid of tiles, each one colour of its own (its index in the red and green levels).
Color tileColor(int index) { return Color::rgb((index % 16) * 16 / 255.0, (index / 16) * 16 / 255.0, 0.8); }

// Scrolling a long grid step by step, redrawing only what changed, shows every tile in turn in
// its place (no row missing where rows come into sight), while the list records only the rows
// near the visible part; a scroll proxy brings a tile far out of sight into view.
TEST(ScrollRedraw, ALongGridShowsEveryTileInTurnAndRecordsOnlyTheRowsNearSight) {
    constexpr int kTiles = 200, kColumns = 4;
    constexpr double kTile = 40, kSpacing = 10;
    const ScrollProxy proxy;
    std::vector<AnyView> tiles;
    for (int i = 0; i < kTiles; ++i)
        tiles.push_back(Rectangle().fill(tileColor(i)).frame({.width = kTile, .height = kTile}).id("tile" + std::to_string(i)));
    std::vector<GridColumn> columns(kColumns, GridColumn{.minimum = kTile, .maximum = kTile, .spacing = kSpacing});
    const AnyView grid = Grid({.columns = columns, .rowSpacing = kSpacing}, std::move(tiles)).padding(5);
    HostedTree tree(ScrollView(Axis::vertical, grid, proxy).id("list").background(Color::white()), kWindow);
    Bitmap bitmap(int(kWindow.width * kScale), int(kWindow.height * kScale));
    Canvas canvas(bitmap);
    canvas.scale(kScale, kScale);
    tree.host.draw(canvas);
    const Rect list = tree.frame("list");
    // Rows within the clip and half of it each way, and the one cut at either end.
    const auto rowsNear = int(std::ceil(2 * list.height / (kTile + kSpacing))) + 2;

    // The tiles whose centres show, checked at their centre's pixel.
    std::vector<bool> seen(kTiles, false);
    const auto checkTiles = [&] {
        for (int i = 0; i < kTiles; ++i) {
            const Rect f = tree.frame("tile" + std::to_string(i));
            const Point centre{f.x + f.width / 2, f.y + f.height / 2};
            if (centre.y < list.y + 1 || centre.y > list.maxY() - 1) continue;
            const Rgba8 pixel = bitmap.pixel(int(centre.x * kScale), int(centre.y * kScale));
            const Rgba8 want = tileColor(i).toRgba8();
            ASSERT_TRUE(std::abs(pixel.r - want.r) <= 1 && std::abs(pixel.g - want.g) <= 1)
                << "tile " << i << " at " << centre.x << "," << centre.y;
            seen[std::size_t(i)] = true;
        }
    };
    std::size_t fills = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (!tree.host.scroll({.location = {list.midX(), list.midY()}, .deltaY = -17})) break;
        tree.host.drawDamage(canvas);
        ASSERT_NO_FATAL_FAILURE(checkTiles());
        fills = 0;
        for (const auto& record : tree.host.displayList().records) fills += std::holds_alternative<FillRecord>(record) ? 1 : 0;
        ASSERT_LE(fills, std::size_t(rowsNear * kColumns + 1)) << "rows far out of sight are recorded";
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << "a tile never showed";
    const Difference d = compareDrawings(bitmap, fullScrollDrawing(tree.host));
    EXPECT_EQ(d.worst, 0) << "at " << d.x << "," << d.y;

    // Back to the top, then to a tile far below, not recorded at the time.
    tree.host.scroll({.location = {list.midX(), list.midY()}, .deltaY = 100000});
    tree.host.drawDamage(canvas);
    proxy.scrollTo("tile150");
    tree.host.drawDamage(canvas);
    const Rect target = tree.frame("tile150");
    EXPECT_GE(target.y, list.y - 1e-9);
    EXPECT_LE(target.maxY(), list.maxY() + 1e-9);
    ASSERT_NO_FATAL_FAILURE(checkTiles());
}

// A lazy list of cards scrolled by whole device pixels, down and back: rows leave its reach at one
// end and give their nodes to the rows that come at the other, so its records shift along the
// list. The pixels in sight still move (the redraw is the band uncovered, not every card) and
// the picture equals drawing everything.
TEST(ScrollRedraw, ALazyListWhoseRowsComeAndGoRedrawsOnlyTheBandUncovered) {
    const AnyView list = ScrollView(LazyGrid({.columns = {GridColumn{.minimum = 10}}, .rowSpacing = 9.5},
                                             LazyGridItems{.count = 60,
                                                           .id = [](std::size_t i) { return "card" + std::to_string(i); },
                                                           .make = [](std::size_t i) { return AnyView(ScrollCard{int(i) + 1}); }},
                                             1)
                                        .padding(6))
                             .id("list")
                             .padding(10)
                             .background(Color::rgb(0.93, 0.94, 0.96));
    HostedTree tree(list, kWindow);
    Bitmap bitmap(int(kWindow.width * kScale), int(kWindow.height * kScale));
    Canvas canvas(bitmap);
    canvas.scale(kScale, kScale);
    tree.host.draw(canvas);
    const Rect visible = tree.frame("list");
    int moved = 0;
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const double delta = i < 40 ? -10 : 10;
        const DisplayList before = tree.host.displayList();
        tree.host.scroll({.location = {visible.midX(), visible.midY()}, .deltaY = delta});
        // Rows measured as they come may move the grid's layout at the next turn.
        tree.scope.loop().runPending();
        tree.host.drawDamage(canvas);
        const auto plan = planScrollRedraw(before, tree.host.displayList(), canvas.transform());
        // A faded card redrawn within a region may differ from drawing it whole by one level.
        const Difference d = compareDrawings(bitmap, fullScrollDrawing(tree.host));
        ASSERT_LE(d.worst, 1) << "at " << d.x << "," << d.y;
        if (!plan) continue;
        ++moved;
        double area = 0;
        for (const Rect& r : plan->regions) area += r.width * r.height;
        EXPECT_LE(area, visible.width * (std::abs(delta) + 20)) << "cards that only moved are drawn again";
    }
    EXPECT_GE(moved, 50) << "steps by whole device pixels move the pixels in sight";
}

} // namespace
} // namespace tessaly::platform
