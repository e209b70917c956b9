/*
 * Checks which sizes views answer to an offer and where layout then places them. Most tests hand a
 * small view tree to a HostedTree and read rectangles back by id, so the place of id() in a
 * modifier chain decides which rectangle is read. Where no window size is given, the expected
 * numbers fit a root centred in 200 by 100. Text sizes are measured in a first tree or with
 * TextLayout and then compared, as they depend on the font. Taps, resizes and proxy scrolls need
 * update() before frames are read again; a direct scroll is read at once.
 */
#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Grid.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "tests/Platform/UI/ViewTestSupport.hpp"

namespace tessaly::platform {
namespace {

// A bare Rectangle takes whatever it is offered, so the frame is what pins the size. The id comes
// after the frame, so looking it up yields exactly width by height.
AnyView box(double width, double height, std::string id) {
    return Rectangle().frame({.width = width, .height = height}).id(std::move(id));
}

TEST(Proposals, EachPrimitiveAnswersUnspecifiedZeroFiniteAndInfiniteOffers) {
    // Declared before any host that uses its loop, so that it is destroyed after them.
    ManualMainLoopScope scope;
    // Each question gets a host of its own, so no answer can come from a size measured for an
    // earlier offer.
    auto answer = [&](const AnyView& view, ProposedSize proposal) {
        ViewHost host(view, {}, scope.loop());
        return host.sizeThatFits(proposal);
    };
    // The text's own answer to an unspecified offer is the yardstick for the text rows below,
    // since its size depends on font metrics. The check on its width keeps those rows from passing
    // by comparing empty sizes.
    const Size hello = answer(Text("Hello"), {});
    ASSERT_GT(hello.width, 0);
    const ProposedSize none{}, zero = ProposedSize::zero(), finite{200.0, 50.0}, infinite = ProposedSize::infinity();
    struct Case {
        std::string name;
        AnyView view;
        ProposedSize proposal;
        Size expected;
    };
    // Unspecified makes a view fall back to its ideal size, 10 by 10 for a shape, while zero and
    // infinity are real offers that a shape takes literally. Padding of 5 adds 10 per axis around
    // the answer: 0 + 10 for a zero offer, 10 + 10 for an unspecified one. Filling the width
    // changes the width only, so the height stays that of the text.
    const std::vector<Case> cases = {
        {"shape, unspecified", Rectangle(), none, {10, 10}},
        {"shape, zero", Rectangle(), zero, {0, 0}},
        {"shape, finite", Rectangle(), finite, {200, 50}},
        {"shape, infinite", Rectangle(), infinite, {kInfinity, kInfinity}},
        {"text, unspecified", Text("Hello"), none, hello},
        {"text, infinite", Text("Hello"), infinite, hello},
        {"text, roomy", Text("Hello"), finite, hello},
        {"fixed frame, any offer", Rectangle().frame({.width = 30, .height = 40}), infinite, {30, 40}},
        {"fixed frame, zero", Rectangle().frame({.width = 30, .height = 40}), zero, {30, 40}},
        {"fill width, unspecified", Text("Hello").frame(Frame::fillWidth()), none, hello},
        {"fill width, finite", Text("Hello").frame(Frame::fillWidth()), finite, {200, hello.height}},
        {"fill width, infinite", Text("Hello").frame(Frame::fillWidth()), infinite, {kInfinity, hello.height}},
        {"padding, zero", Rectangle().padding(5), zero, {10, 10}},
        {"padding, unspecified", Rectangle().padding(5), none, {20, 20}},
        {"ideal size, tight offer", Text("Hello").fixedSize(), ProposedSize{10.0, 10.0}, hello},
        {"spacer alone, unspecified", Spacer(), none, {8, 8}},
        {"empty view", EmptyView().padding(0), finite, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(c.view, c.proposal), c.expected) << c.name;
}

TEST(StackLayout, PlacesChildrenWithSpacingAndCrossAlignment) {
    struct Case {
        std::string name;
        AnyView stack;
        Rect a, b;
    };
    // First case traced: 20 + 8 + 30 is 58 wide, so the row starts at (200 - 58) / 2 = 71 and b at
    // 71 + 20 + 8 = 99. The row is as tall as b, so it starts at (100 - 30) / 2 = 35, and a, 10
    // tall, is centred in it at 45. The leading VStack is 10 + 2 + 30 = 42 tall, which puts a at
    // 29 and b at 41.
    const std::vector<Case> cases = {
        {"hstack centre, default spacing", HStack({box(20, 10, "a"), box(30, 30, "b")}), {71, 45, 20, 10}, {99, 35, 30, 30}},
        {"hstack top, spacing 4", HStack(VAlign::top, 4, {box(20, 10, "a"), box(30, 30, "b")}), {73, 35, 20, 10}, {97, 35, 30, 30}},
        {"hstack bottom", HStack(VAlign::bottom, 0, {box(20, 10, "a"), box(30, 30, "b")}), {75, 55, 20, 10}, {95, 35, 30, 30}},
        {"vstack leading", VStack(HAlign::leading, 2, {box(20, 10, "a"), box(30, 30, "b")}), {85, 29, 20, 10}, {85, 41, 30, 30}},
        {"vstack trailing", VStack(HAlign::trailing, 0, {box(20, 10, "a"), box(30, 30, "b")}), {95, 30, 20, 10}, {85, 40, 30, 30}},
        {"zstack top leading", ZStack(Align::topLeading(), {box(20, 10, "a"), box(30, 30, "b")}), {85, 35, 20, 10}, {85, 35, 30, 30}},
        {"zstack bottom trailing", ZStack(Align::bottomTrailing(), {box(20, 10, "a"), box(30, 30, "b")}), {95, 55, 20, 10}, {85, 35, 30, 30}},
    };
    for (const auto& c : cases) {
        HostedTree tree(c.stack);
        EXPECT_TRUE(rectNear(tree.frame("a"), c.a)) << c.name;
        EXPECT_TRUE(rectNear(tree.frame("b"), c.b)) << c.name;
    }
}

// A box that widens itself on a tap, deep in a stack: its state rebuilds only it.
struct GrowingBox {
    // The closure holds the state handle, not the value read while building, so each tap flips
    // whatever the state is at that moment.
    AnyView body(ViewContext& cx) const {
        auto wide = cx.state<bool>(false);
        return box(wide.get() ? 60 : 20, 10, "grows").onTap([wide] { wide.set(!wide.get()); });
    }
};

// Sizes measured for unchanged subtrees are kept between layouts; a change deep down still
// reaches every ancestor's size and moves the siblings that depend on it.
TEST(StackLayout, AChangeDeepInsideRemeasuresItsAncestors) {
    // Before the tap the top row is 20 + 4 of padding + 30 = 54 wide and starts at 73; afterwards
    // it is 94 wide and starts at 53. The neighbour therefore goes from 73 + 24 = 97 to 53 + 64 =
    // 117.
    HostedTree tree(VStack(HAlign::leading, 0, {
        HStack(VAlign::top, 0, {VStack({AnyView(GrowingBox{})}).padding(2), box(30, 10, "after")}),
        box(10, 10, "below"),
    }));
    const Rect before = tree.frame("after");
    const Rect grows = tree.frame("grows");
    // The box covers x from 75 to 95 now and from 55 to 115 once widened, so the same point, 80,
    // hits it for the second tap as well.
    tree.host.pointerDown({grows.x + 5, grows.y + 5});
    tree.host.pointerUp({grows.x + 5, grows.y + 5});
    tree.host.update();
    EXPECT_NEAR(tree.frame("grows").width, 60, 1e-9);
    EXPECT_NEAR(tree.frame("after").x - before.x, 20, 1e-9) << "the whole column widened by 40 and stays centred";
    // 60 for the widened box and 2 for the padding on its trailing side.
    EXPECT_NEAR(tree.frame("after").x - tree.frame("grows").x, 62, 1e-9);
    // Back again, with sizes measured before for the same offers.
    tree.host.pointerDown({grows.x + 5, grows.y + 5});
    tree.host.pointerUp({grows.x + 5, grows.y + 5});
    tree.host.update();
    EXPECT_TRUE(rectNear(tree.frame("after"), before));
}

TEST(StackLayout, SpacersTakeTheSpareRoomButKeepTheirMinimum) {
    // A spacer between two boxes pushes them to the ends; no default spacing next to a spacer.
    HostedTree wide(HStack({box(20, 10, "a"), Spacer(), box(30, 10, "b")}), {200, 100});
    // The row fills the width of 200, so the first box touches the left edge and the second starts
    // at 200 - 30 = 170.
    EXPECT_TRUE(rectNear(wide.frame("a"), {0, 45, 20, 10}));
    EXPECT_TRUE(rectNear(wide.frame("b"), {170, 45, 30, 10}));

    // "A flexible space of at least 8": squeezed, the spacer keeps 8 and the flexible text gives.
    HostedTree narrow(HStack(VAlign::center, 0, {Text("A long title that cannot fit").lineLimit(1).id("t"),
                                                  Spacer(8).id("s"), box(30, 10, "b")}),
                      {120, 40});
    // The box takes 30 and the spacer 8 of the 120, which leaves 82 for the text. In a row the
    // spacer has no height, so it sits on the centre line at 20. The wider tolerance leaves room
    // for a truncated text that ends a little short of 82.
    EXPECT_TRUE(rectNear(narrow.frame("s"), {82, 20, 8, 0}, 0.5));
    EXPECT_TRUE(rectNear(narrow.frame("b"), {90, 15, 30, 10}));
    EXPECT_LE(narrow.frame("t").width, 82.01);

    // A vertical spacer in a VStack fills the height.
    HostedTree column(VStack(HAlign::center, 0, {box(10, 10, "a"), Spacer(), box(10, 10, "b")}), {50, 100});
    // The column is only 10 wide and is centred in 50, hence x = 20; the spacer pushes b down to
    // 100 - 10 = 90.
    EXPECT_TRUE(rectNear(column.frame("b"), {20, 90, 10, 10}));
}

TEST(StackLayout, LayoutPriorityAndFlexibilityShareOutTheRow) {
    // Two rectangles share the row evenly; a fixed box is served first.
    HostedTree even(HStack(VAlign::center, 0, {Rectangle().id("a"), Rectangle().id("b"), box(40, 10, "c")}), {200, 50});
    // 200 - 40 for the fixed box leaves 160, so each rectangle gets 80. Both also take the full
    // height of 50.
    EXPECT_TRUE(rectNear(even.frame("a"), {0, 0, 80, 50}));
    EXPECT_TRUE(rectNear(even.frame("b"), {80, 0, 80, 50}));

    // "Layout priority 1": the label gets its full width first; the other is truncated.
    const std::string label = "Priority label";
    // The label's full width is measured first in a roomy window, so that the next window can be
    // made exactly 30 points wider than it.
    HostedTree ideal(Text(label).fixedSize().id("ideal"), {400, 50});
    const double labelWidth = ideal.frame("ideal").width;
    HostedTree priority(HStack(VAlign::center, 0,
                               {Text("Some long competing text here").lineLimit(1).id("other"),
                                Text(label).lineLimit(1).layoutPriority(1).id("label")}),
                        {labelWidth + 30, 50});
    // With the label served first, the competing text is left with the 30 points. Without the
    // priority the two texts would have to share the shortage.
    EXPECT_NEAR(priority.frame("label").width, labelWidth, 0.01);
    EXPECT_LE(priority.frame("other").width, 30.01);
}

TEST(FrameLayout, FixedFlexibleAndAligned) {
    struct Case {
        std::string name;
        AnyView view;
        Rect expected;
    };
    const auto inner = [] { return box(20, 10, "x"); };
    // The id sits on the outer frame, so each case checks the frame's own rectangle and not that
    // of the box inside. Centring explains the positions: a frame of 60 by 40 starts at (200 - 60)
    // / 2 = 70 and (100 - 40) / 2 = 30. The ideal case combines the width of 33 with the shape's
    // unspecified height of 10 and so starts at 83.5 and 45.
    const std::vector<Case> cases = {
        // "Takes all the width offered, leading-aligned".
        {"fill width leading", VStack(HAlign::center, 0, {inner().frame(Frame::fillWidth(), Align::leading()).id("f")}), {0, 45, 200, 10}},
        {"fill", inner().frame(Frame::fill(), Align::bottomTrailing()).id("f"), {0, 0, 200, 100}},
        {"fixed larger", inner().frame({.width = 60, .height = 40}, Align::topLeading()).id("f"), {70, 30, 60, 40}},
        {"min width grows", inner().frame({.minWidth = 50}).id("f"), {75, 45, 50, 10}},
        {"max width caps the offer", Rectangle().frame({.maxWidth = 50}).id("f"), {75, 0, 50, 100}},
        {"max height never grows a small child", Text("x").frame({.maxHeight = 20}).frame({.width = 10, .height = 10}).id("f"), {95, 45, 10, 10}},
        {"ideal when unspecified", Rectangle().frame({.idealWidth = 33, .maxWidth = kInfinity}).fixedSize().id("f"), {83.5, 45, 33, 10}},
        // "Exactly 1 pt wide, as tall as allowed".
        {"hairline", HStack({Rectangle().frame({.width = 1}).id("f")}), {99.5, 0, 1, 100}},
    };
    for (const auto& c : cases) {
        HostedTree tree(c.view);
        EXPECT_TRUE(rectNear(tree.frame("f"), c.expected)) << c.name;
    }
    // Here the inner box is read. The frame spans 70 to 130 and 30 to 70, so the box ends at its
    // bottom right corner: 130 - 20 = 110 and 70 - 10 = 60.
    HostedTree aligned(inner().frame({.width = 60, .height = 40}, Align::bottomTrailing()), {200, 100});
    EXPECT_TRUE(rectNear(aligned.frame("x"), {110, 60, 20, 10}));
}

TEST(ModifierLayout, PaddingBackgroundOverlayOffset) {
    // Four different insets show up a swapped side. The padded size is 20 + 2 + 4 = 26 by 10 + 1 +
    // 3 = 14, centred at 87 and 43; the box lies 2 further right and 1 further down.
    HostedTree padded(box(20, 10, "x").padding({.top = 1, .leading = 2, .bottom = 3, .trailing = 4}).id("p"));
    EXPECT_TRUE(rectNear(padded.frame("p"), {87, 43, 26, 14}));
    EXPECT_TRUE(rectNear(padded.frame("x"), {89, 44, 20, 10}));

    // Background and overlay take the content's size and align inside it.
    HostedTree layered(box(40, 20, "c")
                           .background(box(10, 10, "under"), Align::topLeading())
                           .overlay(box(6, 4, "over"), Align::bottomTrailing())
                           .overlay(Rectangle().id("filled")));
    // The content covers 80 to 120 and 40 to 60. The small overlay ends at that corner, at 120 - 6
    // = 114 and 60 - 4 = 56, and the unsized rectangle fills the content's size, not the window's.
    EXPECT_TRUE(rectNear(layered.frame("under"), {80, 40, 10, 10}));
    EXPECT_TRUE(rectNear(layered.frame("over"), {114, 56, 6, 4}));
    EXPECT_TRUE(rectNear(layered.frame("filled"), {80, 40, 40, 20}));

    // Offset moves the view but not its neighbours.
    HostedTree offset(HStack(VAlign::center, 0, {box(10, 10, "a").offset(5, -3).id("o"), box(10, 10, "b")}));
    // The row of two boxes starts at 90. The first is shown 5 right of and 3 above its place,
    // while the second stays at 90 + 10 = 100 and so is overlapped.
    EXPECT_TRUE(rectNear(offset.frame("a"), {95, 42, 10, 10}));
    EXPECT_TRUE(rectNear(offset.frame("b"), {100, 45, 10, 10}));
}

TEST(TextLayout, TruncatesWrapsAndKeepsIdealSizeWhenFixed) {
    const std::string sentence = "The quick brown fox jumps over the lazy dog";
    HostedTree ideal(Text(sentence).fixedSize().id("t"), {1000, 100});
    const Rect natural = ideal.frame("t");
    // The windows below are 100 wide. A sentence that fitted into that would neither wrap nor be
    // cut, and the later checks would show nothing.
    ASSERT_GT(natural.width, 100);

    // Offered less: wraps to several lines within the width.
    HostedTree wrapped(Text(sentence).frame({.width = 100}).id("f"), {200, 300});
    HostedTree wrappedText(Text(sentence).id("t"), {100, 300});
    EXPECT_LE(wrappedText.frame("t").width, 100.01);
    // More than twice the height of one line means at least three lines.
    EXPECT_GT(wrappedText.frame("t").height, natural.height * 2);

    // One line: the tail is cut off, the height stays one line.
    HostedTree oneLine(Text(sentence).lineLimit(1).id("t"), {100, 300});
    EXPECT_LE(oneLine.frame("t").width, 100.01);
    EXPECT_NEAR(oneLine.frame("t").height, natural.height, 0.01);

    // "At its ideal size, never truncated".
    HostedTree fixed(Text(sentence).lineLimit(1).fixedSize().id("t"), {100, 300});
    EXPECT_NEAR(fixed.frame("t").width, natural.width, 0.01);

    // "At its natural height": fixed vertically, wraps horizontally.
    HostedTree natHeight(VStack({Text(sentence).fixedSize(Axes::vertical).id("t")}).frame({.width = 100, .height = 10}), {200, 300});
    // Fixing only the vertical axis drops the offered height of 10 but keeps the width of 100. The
    // text therefore wraps and may grow taller than the frame around it.
    EXPECT_GT(natHeight.frame("t").height, 10);
}

TEST(TextLayout, ShrinksToTheMinimumScaleFactorBeforeTruncating) {
    const std::string title = "Weather everywhere";
    HostedTree ideal(Text(title).font(Font::system(20)).fixedSize().id("t"), {1000, 100});
    const Size natural = ideal.frame("t").size();
    // 80 % of the natural width fits at a smaller size: one line, narrower, shorter.
    HostedTree shrunk(Text(title).font(Font::system(20)).lineLimit(1).minimumScaleFactor(0.5).id("t"),
                      {natural.width * 0.8, 100});
    const Rect r = shrunk.frame("t");
    EXPECT_LE(r.width, natural.width * 0.8 + 0.01);
    EXPECT_LT(r.height, natural.height);
    // Fitting into 80 % of the width takes a scale of about 0.8, so the height should fall by
    // about as much. The lower bound fails if the text drops straight to its minimum factor of
    // 0.5.
    EXPECT_GT(r.height, natural.height * 0.6);
    const auto texts = shrunk.host.displayList().texts();
    // The shrunk title is drawn as a single text record.
    ASSERT_EQ(texts.size(), 1u);
}

TEST(TextLayout, FirstBaselineAlignmentLinesUpTextOfDifferentSizes) {
    HostedTree tree(HStack(VAlign::firstTextBaseline, 4,
                           {Text("Big").font(Font::system(30)).id("big"), Text("small").font(Font::system(11)).id("small"),
                            box(10, 10, "box")}),
                    {300, 100});
    // Layouts made outside the tree give the distance from each text's top to its baseline; added
    // to the frame's y, that is where the baseline lies in the window.
    const TextLayout big("Big", {.font = Font::system(30)});
    const TextLayout small("small", {.font = Font::system(11)});
    const Rect b = tree.frame("big"), s = tree.frame("small"), x = tree.frame("box");
    EXPECT_NEAR(b.y + big.firstBaseline(), s.y + small.firstBaseline(), 0.01);
    // A view without text aligns its bottom on the baseline.
    EXPECT_NEAR(x.maxY(), b.y + big.firstBaseline(), 0.01);
    // The smaller font rises less above the baseline, so its frame has to start lower. This also
    // rules out a row that merely aligned the tops.
    EXPECT_GT(s.y, b.y);
}

TEST(TextLayout, BaselineGuidesSetAndOffsetsKeepTheBaselineARowAlignsOn) {
    // A bullet dot whose baseline guide is its bottom edge plus half a point.
    HostedTree tree(HStack(VAlign::firstTextBaseline, 10,
                           {Circle()
                                .frame({.width = 5, .height = 5})
                                .alignmentGuide(VAlign::firstTextBaseline, [](Size s) { return s.height + 0.5; })
                                .id("dot"),
                            Text("Item").font(Font::system(13.5)).id("text")}),
                    {300, 100});
    const TextLayout text("Item", {.font = Font::system(13.5)});
    // The guide answers 5 + 0.5 = 5.5 from the dot's top, so the row's baseline runs half a point
    // below the dot's bottom edge.
    EXPECT_NEAR(tree.frame("dot").maxY() + 0.5, tree.frame("text").y + text.firstBaseline(), 0.01);
    // The last baseline is not the guide's: the dot sits with its bottom on the text's.
    HostedTree last(HStack(VAlign::lastTextBaseline, 10,
                           {Circle()
                                .frame({.width = 5, .height = 5})
                                .alignmentGuide(VAlign::firstTextBaseline, [](Size s) { return s.height + 0.5; })
                                .id("dot"),
                            Text("Item").font(Font::system(13.5)).id("text")}),
                    {300, 100});
    // The guide was set for the first baseline only; for the last one the dot falls back to its
    // bottom edge, so the half point is gone.
    EXPECT_NEAR(last.frame("dot").maxY(), last.frame("text").y + text.lastBaseline(), 0.01);

    // An offset moves the drawing only: its view still lines up by its unmoved baseline.
    HostedTree offset(HStack(VAlign::firstTextBaseline, 4,
                             {Text("Up").offset(0, -6).id("up"), Text("Level").id("level")}),
                      {300, 100});
    // The id is attached outside the offset, so this frame is the place the row gave the view, not
    // where it is drawn. Both texts use the same font, so equal baselines mean equal tops.
    EXPECT_NEAR(offset.frame("up").y, offset.frame("level").y, 0.01);
}

TEST(TextLayout, LineSpacingAddsRoomBetweenWrappedLines) {
    const std::string sentence = "The quick brown fox jumps over the lazy dog";
    HostedTree plain(Text(sentence).id("t"), {100, 400});
    HostedTree spaced(Text(sentence).lineSpacing(3).id("t"), {100, 400});
    // Counts the lines the sentence takes at the window's width. The count fits the trees above
    // only as long as 13 is the size a Text uses when no font is set.
    const TextLayout layout(sentence, {.font = Font::system(13), .maxWidth = 100});
    ASSERT_GT(layout.lineCount(), 2);
    // Spacing goes between lines, not after the last one: four lines would add 3 * 3 = 9 points.
    EXPECT_NEAR(spaced.frame("t").height - plain.frame("t").height, 3.0 * (layout.lineCount() - 1), 0.5);
}

TEST(GridLayout, SharesTheWidthBetweenFlexibleColumns) {
    std::vector<AnyView> items;
    // Each item is one point taller than the one before, so the rows differ in height and the
    // centring within a row can be seen.
    for (int i = 0; i < 5; ++i) items.push_back(Rectangle().frame({.height = 10.0 + i}).id("i" + std::to_string(i)));
    HostedTree tree(Grid({.columns = {{}, {}, {.minimum = 10, .maximum = 40}}, .rowSpacing = 6}, items).id("g"),
                    {200, 200});
    // 200 - 16 spacing: the capped column takes 40, the other two share 144. Rows are 12 and 14
    // tall, items centred in their cells.
    EXPECT_TRUE(rectNear(tree.frame("g"), {0, 84, 200, 32}));
    // The grid is 12 + 6 + 14 = 32 tall and starts at (200 - 32) / 2 = 84. The first item, 10 tall
    // in a row of 12, is 1 lower at 85. The second row starts at 84 + 18 = 102, where the item of
    // 13 is centred in 14 at 102.5 and the tallest one sits at 102.
    EXPECT_TRUE(rectNear(tree.frame("i0"), {0, 85, 72, 10}));
    EXPECT_TRUE(rectNear(tree.frame("i2"), {160, 84, 40, 12}));
    EXPECT_TRUE(rectNear(tree.frame("i3"), {0, 102.5, 72, 13}));
    EXPECT_TRUE(rectNear(tree.frame("i4"), {80, 102, 72, 14}));
}

TEST(GridLayout, RowsHugTheirWidestAndTallestItems) {
    // Two rows of keys, centred in a wider section: 10 between columns, 12 between rows.
    HostedTree tree(Grid(GridRowsOptions{.horizontalSpacing = 10, .verticalSpacing = 12},
                         {{box(80, 50, "rain"), box(60, 50, "snow")}, {box(70, 40, "fireflies"), box(60, 58, "pause")}})
                        .id("grid"),
                    {196, 300});
    // Columns are 80 and 60 wide, from their widest items, and rows 50 and 58 tall, from their
    // tallest: 80 + 10 + 60 = 150 and 50 + 12 + 58 = 120.
    EXPECT_TRUE(rectNear(tree.frame("grid"), {(196 - 150) / 2.0, (300 - 120) / 2.0, 150, 120}));
    const double x0 = (196 - 150) / 2.0, y0 = (300 - 120) / 2.0;
    EXPECT_TRUE(rectNear(tree.frame("rain"), {x0, y0, 80, 50}));
    EXPECT_TRUE(rectNear(tree.frame("snow"), {x0 + 90, y0, 60, 50}));
    // The cell is 80 by 58 and starts 50 + 12 = 62 below the grid's top; the item of 70 by 40
    // leaves 5 free on each side and 9 above and below.
    EXPECT_TRUE(rectNear(tree.frame("fireflies"), {x0 + 5, y0 + 62 + 9, 70, 40})) << "centred in its cell";
    EXPECT_TRUE(rectNear(tree.frame("pause"), {x0 + 90, y0 + 62, 60, 58}));
}

TEST(ScrollLayout, TakesTheOfferedSizeOnScreenAndOff) {
    const auto list = [] {
        std::vector<AnyView> rows;
        for (int i = 0; i < 10; ++i) rows.push_back(box(50, 20, "row" + std::to_string(i)));
        return ScrollView(VStack(HAlign::center, 0, rows)).id("scroll");
    };
    HostedTree onScreen(list(), {100, 100});
    EXPECT_TRUE(rectNear(onScreen.frame("scroll"), {0, 0, 100, 100}));
    // The rows are 200 tall in a window of 100. A row out of sight still has a frame, at 9 * 20 =
    // 180.
    EXPECT_TRUE(rectNear(onScreen.frame("row9"), {25, 180, 50, 20}));
    // Scrolling moves the content, clamped at the end.
    EXPECT_TRUE(onScreen.host.scroll({.location = {50, 50}, .deltaY = -500}));
    // Content can move by 200 - 100 = 100 at most, so the scroll of 500 stops there and the last
    // row ends at the window's bottom: 180 - 100 = 80.
    EXPECT_TRUE(rectNear(onScreen.frame("row9"), {25, 80, 50, 20}));

    // Off screen the scroll view still takes a size it is offered, but with no offer it answers
    // with its content: 50 wide and 10 * 20 = 200 tall.
    Environment offscreen;
    offscreen.isOffscreen = true;
    ManualMainLoopScope scope;
    ViewHost host(list(), offscreen, scope.loop());
    EXPECT_EQ(host.sizeThatFits(ProposedSize{100.0, 100.0}), (Size{100, 100}));
    EXPECT_EQ(host.sizeThatFits(ProposedSize{}), (Size{50, 200})) << "the whole content at its ideal size";
}

TEST(ScrollLayout, ScrollerShowsWhereTheVisiblePartLiesAsTheIndicatorsSay) {
    const auto list = [](int rows, ScrollIndicators indicators) {
        std::vector<AnyView> items;
        for (int i = 0; i < rows; ++i) items.push_back(Rectangle().fill(Color::rgb(0, 0, 1)).frame({.width = 50, .height = 20}));
        return ScrollView(VStack(HAlign::center, 0, items)).scrollIndicators(indicators);
    };
    // The scroller: the fill that is not one of the blue rows.
    auto scroller = [](ViewHost& host) -> std::optional<Rect> {
        // Works only while every fill is a plain colour, since std::get throws for another kind of
        // paint, and while the scroller's colour differs from the rows' blue.
        for (const auto& record : host.displayList().records)
            if (const auto* fill = std::get_if<FillRecord>(&record);
                fill && std::get<Color>(fill->paint) != Color::rgb(0, 0, 1))
                return fill->path.controlBounds();
        return std::nullopt;
    };
    // The scroller travels over the window's height less an inset at each end.
    const double track = 100 - 2 * kScrollerInset;

    HostedTree automatic(list(10, ScrollIndicators::automatic), {100, 100});
    EXPECT_FALSE(scroller(automatic.host)) << "only after a scroll";
    automatic.host.scroll({.location = {50, 50}, .deltaY = -50});
    automatic.scope.loop().advance(0.01);
    // The window shows 100 of 200 points, so the scroller is half the track long. It has gone 50
    // of 100 possible points, which is half of the free half, so it starts a quarter of the way
    // down.
    const auto shown = scroller(automatic.host);
    ASSERT_TRUE(shown);
    // Half the content is visible and it has moved half of what it can.
    EXPECT_TRUE(rectNear(*shown, {100 - kScrollerInset - kScrollerThickness, kScrollerInset + track / 4, kScrollerThickness, track / 2}));
    // The clock already moved by 0.01 after the scroll, so this takes it past the whole linger
    // time.
    automatic.scope.loop().advance(kScrollerLinger);
    EXPECT_FALSE(scroller(automatic.host)) << "gone a moment later";

    HostedTree visible(list(10, ScrollIndicators::visible), {100, 100});
    EXPECT_TRUE(scroller(visible.host));
    // Four rows are 80 tall and fit into 100, so even an indicator set to visible has nothing to
    // show.
    HostedTree fits(list(4, ScrollIndicators::visible), {100, 100});
    EXPECT_FALSE(scroller(fits.host)) << "nothing to scroll";
    HostedTree hidden(list(10, ScrollIndicators::hidden), {100, 100});
    hidden.host.scroll({.location = {50, 50}, .deltaY = -50});
    hidden.scope.loop().advance(0.01);
    EXPECT_FALSE(scroller(hidden.host));
}

TEST(ScrollLayout, ProxyScrollsTheLeastDistanceOrToAnAnchor) {
    ScrollProxy proxy;
    std::vector<AnyView> rows;
    for (int i = 0; i < 20; ++i) rows.push_back(box(50, 30, "row" + std::to_string(i)));
    HostedTree tree(ScrollView(Axis::vertical, VStack(HAlign::center, 0, rows), proxy), {100, 100});
    // Positions are relative to the window: a row's top is 30 times its number less the scroll
    // offset. The content is 600 tall, so the offset can reach 500.
    auto top = [&](int row) { return tree.frame("row" + std::to_string(row)).y; };
    // The row covers 150 to 180 of the content. Showing its bottom edge takes an offset of 180 -
    // 100 = 80, which puts its top at 70.
    proxy.scrollTo("row5");
    tree.host.update();
    EXPECT_NEAR(top(5), 70, 1e-9) << "just enough to show it at the bottom";
    proxy.scrollTo("row3");
    tree.host.update();
    EXPECT_NEAR(top(3), 10, 1e-9) << "already in view: nothing moves";
    // The row starts at 30, above the offset of 80, so the offset goes back to 30 and no further.
    proxy.scrollTo("row1");
    tree.host.update();
    EXPECT_NEAR(top(1), 0, 1e-9) << "back up to show it at the top";
    // The row's centre is at 315 and the window's at 50, so the offset becomes 265 and the top 300
    // - 265 = 35.
    proxy.scrollTo("row10", UnitPoint::center());
    tree.host.update();
    EXPECT_NEAR(top(10), 35, 1e-9) << "its centre at the centre";
    // Putting this row at the top would take an offset of 570; the limit of 500 leaves it at 570 -
    // 500 = 70.
    proxy.scrollTo("row19", UnitPoint::top());
    tree.host.update();
    EXPECT_NEAR(top(19), 70, 1e-9) << "clamped at the end of the content";
    // An id that no row has leaves the offset as it is.
    proxy.scrollTo("nowhere");
    tree.host.update();
    EXPECT_NEAR(top(19), 70, 1e-9);
}

TEST(GeometryLayout, ReaderAndSizeChangesLearnTheGivenSize) {
    // The size callback writes to these by reference, so they are declared before the tree and
    // outlive it.
    Size reported;
    int reports = 0;
    HostedTree tree(VStack(HAlign::center, 0,
                           {GeometryReader([](Size size) { return box(size.width / 2, 7, "half"); }).id("reader"),
                            box(10, 30, "fixed").onSizeChange([&](Size size) {
                                reported = size;
                                ++reports;
                            })}),
                    {120, 100});
    // The fixed box keeps its 30, and the reader takes the rest of the 100 along with the full
    // width. Its content starts at the reader's top left corner instead of being centred.
    EXPECT_TRUE(rectNear(tree.frame("reader"), {0, 0, 120, 70}));
    EXPECT_TRUE(rectNear(tree.frame("half"), {0, 0, 60, 7}));
    EXPECT_EQ(reported, (Size{10, 30}));
    // The narrower window makes the reader build its content again from the new width, 80 / 2 =
    // 40.
    tree.host.setSize({80, 100});
    tree.host.update();
    EXPECT_TRUE(rectNear(tree.frame("half"), {0, 0, 40, 7}));
    EXPECT_EQ(reports, 1); // the fixed box kept its size
}

} // namespace
} // namespace tessaly::platform
