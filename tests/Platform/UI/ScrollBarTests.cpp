#include "Platform/UI/DisplayList.hpp"
#include "Platform/UI/LazyGrid.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "tests/Platform/UI/ViewTestSupport.hpp"

#include <algorithm>
#include <functional>
#include <memory>

namespace tessaly::platform {
namespace {

// 100 rows of 20 points seen through 200: the content goes 1800 points down.
constexpr double kRows = 100, kRow = 20, kSeen = 200, kLimit = kRows * kRow - kSeen;
// The knob's length and the room it moves in, along the track (the scroll view less its insets).
// The knob stands for a tenth of the content, which is less than its shortest.
constexpr double kTrack = kSeen - 2 * kScrollerInset,
                 kKnob = std::max(kScrollerMinimumKnob, kTrack * kSeen / (kRows * kRow));
// The middle of the scroll bar across.
constexpr double kBarX = 100 - kScrollerInset - kScrollerThickness / 2;

AnyView rows(const std::string& prefix, int count = int(kRows)) {
    std::vector<AnyView> items;
    for (int i = 0; i < count; ++i)
        items.push_back(
            Rectangle().frame({.width = 100, .height = kRow}).id(prefix + std::to_string(i)));
    return VStack(HAlign::center, 0, items);
}

struct ScrolledList : HostedTree {
    ScrolledList()
        : HostedTree(ScrollView(rows("row")).scrollIndicators(ScrollIndicators::automatic),
                     {100, kSeen}) {}
    double offset() { return -frame("row0").y; }
    void press(double y, std::optional<double> dragTo = std::nullopt) {
        host.pointerDown({kBarX, y});
        if (dragTo) host.pointerMoved({kBarX, *dragTo});
        host.pointerUp({kBarX, dragTo.value_or(y)});
        host.update();
    }
};

// The page keys, Home, End and the arrows scroll the page's scroll view with nothing focused; a
// page is most of what is seen, an arrow a wheel's notch; keys with modifiers and across the axis
// are left to others.
TEST(ScrollKeys, PageHomeEndAndArrowsScrollWithNothingFocused) {
    const double notch = kWheelNotchLines * scrollLineHeight(Font{}.size);
    const double page = 0.9 * kSeen;
    struct Case {
        std::vector<KeyPress> keys;
        double offset;
        bool lastTaken = true;
    };
    const KeyPress end{.special = SpecialKey::end}, home{.special = SpecialKey::home},
        pageDown{.special = SpecialKey::pageDown}, pageUp{.special = SpecialKey::pageUp},
        down{.special = SpecialKey::downArrow}, up{.special = SpecialKey::upArrow};
    const Case cases[] = {
        {{end}, kLimit},
        {{end, end}, kLimit},
        {{end, home}, 0},
        {{pageDown}, page},
        {{pageDown, pageDown, pageUp}, page},
        {{pageUp}, 0},
        {{down}, notch},
        {{end, up}, kLimit - notch},
        {{end, pageDown}, kLimit},
        {{{.special = SpecialKey::rightArrow}}, 0, false},
        {{{.special = SpecialKey::end, .modifiers = Mods::control}}, 0, false},
        {{{.characters = "e"}}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        ScrolledList list;
        bool taken = false;
        for (const auto& key : c.keys)
            taken = list.host.keyDown(key);
        list.host.update();
        EXPECT_NEAR(list.offset(), c.offset, 1e-6);
        EXPECT_EQ(taken, c.lastTaken);
    }
}

// Keys go to the scroll view that holds the focus; with none focused, to the largest one in
// sight; a list too short to scroll leaves them to the others.
TEST(ScrollKeys, KeysGoToTheFocusedScrollViewElseTheLargest) {
    const auto twoLists = [](int bigRows) {
        std::vector<AnyView> small;
        small.push_back(Rectangle().frame({.width = 50, .height = kRow}).focusable().id("small0"));
        for (int i = 1; i < 40; ++i)
            small.push_back(
                Rectangle().frame({.width = 50, .height = kRow}).id("small" + std::to_string(i)));
        return HStack(
            VAlign::top, 0,
            {ScrollView(VStack(HAlign::center, 0, small)).frame({.width = 50, .height = 100}),
             ScrollView(rows("big", bigRows)).frame({.width = 100, .height = kSeen})});
    };
    struct Case {
        const char* what;
        bool focusSmall;
        int bigRows;
        bool smallMoves, bigMoves;
    };
    for (const Case& c : {Case{"nothing focused", false, 100, false, true},
                          Case{"focus in the small list", true, 100, true, false},
                          Case{"the large list cannot scroll", false, 5, true, false}}) {
        SCOPED_TRACE(c.what);
        HostedTree tree(twoLists(c.bigRows), {150, kSeen});
        if (c.focusSmall) {
            ASSERT_TRUE(tree.host.moveFocus());
        }
        const double smallBefore = tree.frame("small0").y, bigBefore = tree.frame("big0").y;
        EXPECT_TRUE(tree.host.keyDown({.special = SpecialKey::end}));
        tree.host.update();
        EXPECT_EQ(tree.frame("small0").y < smallBefore, c.smallMoves);
        EXPECT_EQ(tree.frame("big0").y < bigBefore, c.bigMoves);
    }
}

// The knob follows a drag along the track, the content as far along its length; a drag to the
// track's end shows the last row; a press beside the knob moves a page towards it, one on the
// knob that does not move moves nothing.
TEST(ScrollBar, TheKnobDragsAndTheTrackPages) {
    const double room = kTrack - kKnob;
    const double knobMiddle = kScrollerInset + kKnob / 2;
    {
        ScrolledList list;
        list.press(knobMiddle, knobMiddle + room / 4);
        EXPECT_NEAR(list.offset(), kLimit / 4, 1e-6);
        list.press(knobMiddle + room / 4, kSeen + 50);
        EXPECT_NEAR(list.offset(), kLimit, 1e-6);
        const Rect last = list.frame("row99");
        EXPECT_NEAR(last.maxY(), kSeen, 1e-6) << "the last row is not at the bottom";
        list.press(kSeen - kScrollerInset - kKnob / 2, -30);
        EXPECT_NEAR(list.offset(), 0, 1e-6);
        list.press(knobMiddle);
        EXPECT_NEAR(list.offset(), 0, 1e-6) << "a click on the knob moved the content";
    }
    {
        ScrolledList list;
        list.press(150);
        EXPECT_NEAR(list.offset(), 0.9 * kSeen, 1e-6);
        list.press(190);
        EXPECT_NEAR(list.offset(), 2 * 0.9 * kSeen, 1e-6);
        list.press(5);
        EXPECT_NEAR(list.offset(), 0.9 * kSeen, 1e-6);
    }
}

// Where the content fits there is no scroll bar: the views along that edge take the pointer.
TEST(ScrollBar, ContentThatFitsKeepsTheEdgeForItsViews) {
    int taps = 0;
    HostedTree tree(
        ScrollView(Rectangle().frame({.width = 100, .height = 50}).onTap([&] { ++taps; })),
        {100, kSeen});
    tree.host.pointerDown({kBarX, 20});
    tree.host.pointerUp({kBarX, 20});
    EXPECT_EQ(taps, 1);
}

// A lazy grid of 10,000 items: End shows its last row, Home its first, and a drag of the knob to
// the bottom the last row too, however the rows built there measure.
TEST(ScrollBar, EndHomeAndTheKnobReachBothEndsOfALongLazyGrid) {
    constexpr std::size_t kCount = 10'000;
    const auto grid = [] {
        return ScrollView(
                   LazyGrid(
                       {.columns =
                            std::vector<GridColumn>(5, GridColumn{.minimum = 10, .spacing = 4}),
                        .rowSpacing = 4},
                       LazyGridItems{.count = kCount,
                                     .id = [](std::size_t i) { return "tile" + std::to_string(i); },
                                     .make =
                                         [](std::size_t i) {
                                             // Rows further down are taller than the first.
                                             return AnyView(Rectangle().frame(
                                                 {.width = 10, .height = i < 50 ? 20.0 : 30.0}));
                                         }}))
            .scrollIndicators(ScrollIndicators::automatic);
    };
    const auto lastShows = [](HostedTree& tree) {
        for (int turn = 0; turn < 5; ++turn) {
            tree.advance(0.2);
            tree.host.update();
        }
        const auto last = tree.host.frameOf("tile" + std::to_string(kCount - 1));
        return last && last->minY() >= 0 && std::abs(last->maxY() - kSeen) < 1;
    };
    {
        HostedTree tree(grid(), {100, kSeen});
        EXPECT_TRUE(tree.host.keyDown({.special = SpecialKey::end}));
        EXPECT_TRUE(lastShows(tree)) << "End did not show the last row";
        EXPECT_TRUE(tree.host.keyDown({.special = SpecialKey::home}));
        tree.host.update();
        EXPECT_NEAR(tree.frame("tile0").y, 0, 1e-6);
    }
    {
        HostedTree tree(grid(), {100, kSeen});
        tree.host.pointerDown({kBarX, kScrollerInset + 5});
        tree.host.pointerMoved({kBarX, kSeen + 100});
        tree.host.pointerUp({kBarX, kSeen + 100});
        EXPECT_TRUE(lastShows(tree))
            << "a drag of the knob to the bottom did not show the last row";
    }
}

// The knob as drawn: the scroller's fill (black at 45 % on a light window); none when it does
// not show.
std::optional<Rect> drawnKnob(ViewHost& host) {
    std::optional<Rect> knob;
    for (const auto& record : host.displayList().records)
        if (const auto* fill = std::get_if<FillRecord>(&record))
            if (const auto* color = std::get_if<Color>(&fill->paint); color && *color == Color::black(0.45f))
                knob = fill->path.controlBounds();
    return knob;
}

// A scroll view of 10,000 tiles in a lazy grid, five to a row.
AnyView longGrid() {
    return ScrollView(LazyGrid({.columns = std::vector<GridColumn>(5, GridColumn{.minimum = 10, .spacing = 4}),
                                .rowSpacing = 4},
                               LazyGridItems{.count = 10'000,
                                             .id = [](std::size_t i) { return "tile" + std::to_string(i); },
                                             .make = [](std::size_t) {
                                                 return AnyView(Rectangle().frame({.width = 10, .height = 20}));
                                             }}))
        .scrollIndicators(ScrollIndicators::automatic);
}

// However long the content, the knob is drawn no shorter than a pointer can take, and a press
// anywhere on what is drawn of it takes it (a drag then moves it with the pointer); a press just
// past either of its ends pages instead. At the top and at the end of the content.
TEST(ScrollBar, APressAnywhereOnTheDrawnKnobTakesIt) {
    struct Case {
        const char* what;
        std::function<AnyView()> content;
        bool atEnd;
    };
    const auto list = [] { return ScrollView(rows("row")).scrollIndicators(ScrollIndicators::automatic); };
    const Case cases[] = {{"a list, at the top", list, false},
                          {"a list, at the end", list, true},
                          {"10,000 tiles, at the top", longGrid, false},
                          {"10,000 tiles, at the end", longGrid, true}};
    for (const auto& c : cases) {
        const auto fresh = [&] {
            auto tree = std::make_unique<HostedTree>(c.content(), Size{100, kSeen});
            if (c.atEnd) tree->host.keyDown({.special = SpecialKey::end});
            for (int turn = 0; turn < 3; ++turn) {
                tree->advance(kScrollerLinger);
                tree->host.update();
            }
            // The pointer on the bar shows the knob.
            tree->host.pointerMoved({kBarX, kSeen / 2});
            return tree;
        };
        const auto probe = fresh();
        const auto knob = drawnKnob(probe->host);
        ASSERT_TRUE(knob) << c.what << ": the knob does not show with the pointer on the bar";
        EXPECT_GE(knob->height, kScrollerMinimumKnob - 1e-6) << c.what;
        struct Press {
            const char* where;
            double along;
            bool takes;
        };
        const Press presses[] = {{"its top edge", knob->minY() + 0.5, true},
                                 {"its middle", knob->midY(), true},
                                 {"its bottom edge", knob->maxY() - 0.5, true},
                                 {"just above it", knob->minY() - 1.5, false},
                                 {"just below it", knob->maxY() + 1.5, false}};
        for (const auto& press : presses) {
            // Past the end the knob is at there is nothing to page to.
            if (!press.takes && (press.along < knob->minY() ? !c.atEnd : c.atEnd)) continue;
            SCOPED_TRACE(std::string(c.what) + ", a press on " + press.where);
            const auto tree = fresh();
            const double before = drawnKnob(tree->host).value_or(Rect{}).minY();
            // Dragged 10 points the way the knob has room to go.
            const double step = c.atEnd ? -10 : 10;
            tree->host.pointerDown({kBarX, press.along});
            tree->host.pointerMoved({kBarX, press.along + step});
            const double moved = drawnKnob(tree->host).value_or(Rect{}).minY() - before;
            tree->host.pointerUp({kBarX, press.along + step});
            if (press.takes) {
                EXPECT_NEAR(moved, step, 0.5) << "the knob did not follow the pointer";
            } else {
                EXPECT_GT(std::abs(moved - step), 1) << "the knob followed a press beside it";
                EXPECT_GT(moved * (press.along < before ? -1 : 1), 0) << "the press beside the knob did not page";
            }
        }
    }
}

// An automatic scroller shows while the pointer is near its edge, whether over the content, over
// a gap beside it or on the bar, and not while the pointer is elsewhere in the scroll view.
TEST(ScrollBar, TheKnobShowsWhileThePointerIsNearTheBar) {
    // Rows narrower than the scroll view: between x 20 and 80, gaps at either side.
    std::vector<AnyView> narrow;
    for (int i = 0; i < 100; ++i)
        narrow.push_back(Rectangle().frame({.width = 60, .height = kRow}).id("row" + std::to_string(i)));
    HostedTree tree(ScrollView(VStack(HAlign::center, 0, narrow)).scrollIndicators(ScrollIndicators::automatic),
                    {100, kSeen});
    struct Case {
        const char* where;
        Point at;
        bool shows;
    };
    for (const Case& c : {Case{"on the bar", {kBarX, 100}, true}, Case{"in the gap beside the bar", {86, 60}, true},
                          Case{"in the gap across the view", {10, 60}, false},
                          Case{"on the content, away from the bar", {50, 60}, false},
                          Case{"back on the bar", {kBarX, 150}, true}}) {
        tree.host.pointerMoved(c.at);
        EXPECT_EQ(drawnKnob(tree.host).has_value(), c.shows) << c.where;
    }
    tree.host.pointerExited();
    EXPECT_FALSE(drawnKnob(tree.host)) << "the knob stayed after the pointer left";
    // Rows across the whole width: the pointer on a row near the edge shows it too.
    ScrolledList wide;
    wide.host.pointerMoved({100 - kScrollerReach + 2, 60});
    EXPECT_TRUE(drawnKnob(wide.host)) << "the pointer on a row near the bar";
}

// A press held in the track pages at once, then again after a moment and on, page after page,
// until the knob reaches the pointer or the press ends; the pointer gone back past the knob stops
// it too.
TEST(ScrollBar, APressHeldInTheTrackPagesUntilTheKnobReachesThePointer) {
    const double page = 0.9 * kSeen;
    // Where the knob has reached a press at 120: its end past 120.
    const double reached = [&] {
        double offset = 0;
        while (kScrollerInset + (kTrack - kKnob) * offset / kLimit + kKnob <= 120) offset += page;
        return offset;
    }();
    struct Case {
        const char* what;
        double pressAt;
        double heldFor;
        std::optional<double> movedTo; // where the pointer goes after 0.5 s, held
        double offset;
    };
    const Case cases[] = {
        {"a click", 120, 0, {}, page},
        {"held a moment", 120, 0.2, {}, page},
        {"held until the knob reaches the pointer", 120, 3, {}, reached},
        {"held near the end", 195, 5, {}, kLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScrolledList list;
        list.host.pointerDown({kBarX, c.pressAt});
        list.advance(c.heldFor);
        list.host.update();
        EXPECT_NEAR(list.offset(), c.offset, 1e-6);
        list.host.pointerUp({kBarX, c.pressAt});
        list.advance(2);
        list.host.update();
        EXPECT_NEAR(list.offset(), c.offset, 1e-6) << "paging went on after the release";
    }
    {
        SCOPED_TRACE("the pointer gone back above the knob");
        ScrolledList list;
        list.host.pointerDown({kBarX, 195});
        list.advance(0.5);
        list.host.update();
        const double there = list.offset();
        EXPECT_GT(there, page) << "held half a second, the track did not page again";
        list.host.pointerMoved({kBarX, 5});
        list.advance(2);
        list.host.update();
        EXPECT_NEAR(list.offset(), there, 1e-6);
        list.host.pointerUp({kBarX, 5});
    }
}

} // namespace
} // namespace tessaly::platform
