#include "Platform/UI/LazyGrid.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "tests/Platform/UI/ViewTestSupport.hpp"

namespace tessaly::platform {
namespace {

// 100 rows of 20 points seen through 200: the content goes 1800 points down.
constexpr double kRows = 100, kRow = 20, kSeen = 200, kLimit = kRows * kRow - kSeen;
// The knob's length and the room it moves in, along the track (the scroll view less its insets).
constexpr double kTrack = kSeen - 2 * kScrollerInset, kKnob = kTrack * kSeen / (kRows * kRow);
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
        if (c.focusSmall) ASSERT_TRUE(tree.host.moveFocus());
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

} // namespace
} // namespace tessaly::platform
