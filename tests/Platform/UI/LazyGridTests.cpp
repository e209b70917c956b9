#include "Platform/UI/LazyGrid.hpp"

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/UI/Text.hpp"

#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewNode.hpp"
#include "Platform/UI/ViewContext.hpp"

#include "tests/Platform/UI/ViewTestSupport.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessaly::platform {
namespace {

// Rows 40 points tall, 10 apart: a row every 50 points; four columns.
constexpr double kRowPitch = 50, kCellHeight = 40;
constexpr std::size_t kColumns = 4;
constexpr int kLookAhead = 2;
const Size kWindow{200, 200};

// A cell that counts the taps it got in its own state and says the count as its value.
struct Cell {
    std::size_t index = 0;
    AnyView body(ViewContext& cx) const {
        auto taps = cx.state<int>(0);
        return Rectangle()
            .fill(Color::white())
            .frame({.height = kCellHeight})
            .onTap([taps] { taps.set(taps.get() + 1); })
            .accessibilityLabel(std::to_string(index))
            .accessibilityValue(std::to_string(taps.get()));
    }
};

struct Catalogue {
    std::size_t count = 0;
    std::size_t firstId = 0; // the id of the first item (items shift when it changes)
    std::shared_ptr<std::size_t> made = std::make_shared<std::size_t>(0);

    AnyView grid() const {
        std::vector<GridColumn> columns(kColumns, GridColumn{.minimum = 10, .spacing = 4});
        const std::size_t first = firstId;
        auto counter = made;
        return LazyGrid({.columns = columns, .rowSpacing = kRowPitch - kCellHeight},
                        LazyGridItems{.count = count,
                                      .id = [first](std::size_t i) { return std::to_string(first + i); },
                                      .make =
                                          [first, counter](std::size_t i) {
                                              ++*counter;
                                              return AnyView(Cell{first + i});
                                          }},
                        kLookAhead)
            .id("grid");
    }
    AnyView scrolled() const { return ScrollView(grid()); }
};

void collect(const AccessibilityElement& element, std::set<std::size_t>& out) {
    if (!element.label.empty() && std::isdigit(static_cast<unsigned char>(element.label[0])))
        out.insert(std::stoul(element.label));
    for (const auto& child : element.children) collect(child, out);
}

// The items the grid has built now.
std::set<std::size_t> built(HostedTree& tree) {
    std::set<std::size_t> items;
    collect(tree.host.accessibilityTree(), items);
    return items;
}

// The items of the rows the window shows at the grid's offset, and the look-ahead on each side.
std::set<std::size_t> expectedAt(HostedTree& tree, std::size_t count, std::size_t lookAhead = kLookAhead) {
    const double offset = -tree.frame("grid").y;
    const std::size_t rows = (count + kColumns - 1) / kColumns;
    const auto firstSeen = std::size_t(std::max(0.0, std::ceil((offset - kCellHeight) / kRowPitch)));
    const auto lastSeen = std::min(rows - 1, std::size_t(std::floor((offset + kWindow.height) / kRowPitch)));
    const std::size_t first = firstSeen > lookAhead ? firstSeen - lookAhead : 0;
    const std::size_t end = std::min(rows, lastSeen + 1 + lookAhead);
    std::set<std::size_t> items;
    for (std::size_t i = first * kColumns; i < std::min(count, end * kColumns); ++i) items.insert(i);
    return items;
}

// The accessibility value of the element labelled `label` in the host's tree; "not built" when
// no element has that label.
std::string accessibilityValueOf(ViewHost& host, const std::string& label) {
    std::string found = "not built";
    std::function<void(const AccessibilityElement&)> find = [&](const AccessibilityElement& element) {
        if (element.label == label) found = element.value;
        for (const auto& child : element.children) find(child);
    };
    find(host.accessibilityTree());
    return found;
}

TEST(LazyGrid, BuildsTheRowsInSightAndItsLookAheadOnlyWhereverItIsScrolled) {
    const Catalogue catalogue{.count = 10'000};
    HostedTree tree(catalogue.scrolled(), kWindow);
    // Ten thousand items: tens are made, and the content is as tall as all of their rows.
    EXPECT_LT(*catalogue.made, 60u);
    EXPECT_EQ(built(tree), expectedAt(tree, 10'000));
    EXPECT_NEAR(tree.frame("grid").height, 2500 * kRowPitch - (kRowPitch - kCellHeight), 0.5);

    // A step that leaves none of the rows built in sight is a jump (a fling's step): the rows in
    // sight are built at once, the look-ahead once the grid has rested.
    struct Case {
        const char* name;
        double delta;
        bool jumps;
    };
    for (const auto& step : {Case{"a little", -30, false}, Case{"past a row", -70, false}, Case{"far down", -120'000, true},
                             Case{"to the end", -1e7, true}, Case{"back up a little", 130, false},
                             Case{"to the top", 1e7, true}}) {
        const std::size_t madeBefore = *catalogue.made;
        tree.host.scroll({.location = {100, 100}, .deltaY = step.delta});
        tree.host.update();
        if (step.jumps) {
            EXPECT_EQ(built(tree), expectedAt(tree, 10'000, 0)) << step.name;
            tree.advance(kLazyGridLookAheadDelay / 2);
            tree.host.update();
            EXPECT_EQ(built(tree), expectedAt(tree, 10'000, 0)) << step.name << ", not rested yet";
            tree.advance(kLazyGridLookAheadDelay);
            tree.host.update();
        }
        const auto items = built(tree);
        EXPECT_EQ(items, expectedAt(tree, 10'000)) << step.name;
        EXPECT_LE(items.size(), 10 * kColumns) << step.name;
        EXPECT_LT(*catalogue.made - madeBefore, 60u) << step.name;
        // What is built is where the rows are: the first built item sits in its row.
        const std::size_t first = *items.begin();
        EXPECT_NEAR(tree.frame(std::to_string(first)).y - tree.frame("grid").y, double(first / kColumns) * kRowPitch,
                    0.01)
            << step.name;
    }
    EXPECT_TRUE(built(tree).contains(0));
    tree.host.scroll({.location = {100, 100}, .deltaY = -1e7});
    tree.host.update();
    EXPECT_TRUE(built(tree).contains(9'999));
    EXPECT_LE(tree.frame("9999").maxY(), kWindow.height + 0.01);
}

// An item keeps its node, and so its state, while it stays within the grid's reach, whatever
// the rows built around it or the items before it do.
TEST(LazyGrid, ItemsKeepTheirStateByIdWhileInReach) {
    Catalogue catalogue{.count = 1'000};
    HostedTree tree(catalogue.scrolled(), kWindow);
    const auto tap = [&](const std::string& id) {
        const Rect cell = tree.frame(id);
        tree.host.pointerDown({cell.midX(), cell.midY()});
        tree.host.pointerUp({cell.midX(), cell.midY()});
        tree.host.update();
    };
    const auto value = [&](const std::string& id) -> std::string {
        std::string found;
        std::function<void(const AccessibilityElement&)> find = [&](const AccessibilityElement& element) {
            if (element.label == id) found = element.value;
            for (const auto& child : element.children) find(child);
        };
        find(tree.host.accessibilityTree());
        return found;
    };
    tap("6");
    ASSERT_EQ(value("6"), "1");
    // Two rows down: new rows come in below and item 6 is still within reach.
    tree.host.scroll({.location = {100, 100}, .deltaY = -2 * kRowPitch});
    tree.host.update();
    EXPECT_EQ(value("6"), "1");
    // Two items come in before it: item 6 moves to another cell and keeps its count.
    catalogue.firstId = 4;
    tree.host.setRoot(catalogue.scrolled());
    tree.host.update();
    EXPECT_EQ(value("6"), "1");
    // Scrolled far away and back: it was dropped with its row and comes back new.
    tree.host.scroll({.location = {100, 100}, .deltaY = -20'000});
    tree.host.update();
    EXPECT_FALSE(built(tree).contains(6));
    tree.host.scroll({.location = {100, 100}, .deltaY = 20'000});
    tree.host.update();
    EXPECT_EQ(value("6"), "0");
}

// A leaf that notes, at each build, which node it was built in for which item.
class NodeProbe final : public ViewDescription {
public:
    NodeProbe(std::string id, std::shared_ptr<std::map<std::string, std::weak_ptr<ViewNode>>> nodes)
        : mId(std::move(id)), mNodes(std::move(nodes)) {}
    void build(ViewNode& node) const override {
        (*mNodes)[mId] = node.weak_from_this();
        node.reconcile({});
    }
    Size sizeThatFits(ViewNode&, ProposedSize proposal) const override { return proposal.replacingUnspecified({10, 10}); }

private:
    std::string mId;
    std::shared_ptr<std::map<std::string, std::weak_ptr<ViewNode>>> mNodes;
};

// Rows that leave give their nodes to the rows that come, and a recycled node starts as a new one
// would: the item that comes gets fresh state and its appear hooks, the one that left its
// disappear hooks, while the items that stay keep theirs.
TEST(LazyGrid, ScrolledRowsGiveTheirNodesToTheRowsThatComeWithFreshState) {
    auto nodes = std::make_shared<std::map<std::string, std::weak_ptr<ViewNode>>>();
    auto appeared = std::make_shared<std::map<std::string, int>>();
    auto disappeared = std::make_shared<std::map<std::string, int>>();
    struct ProbedCell {
        std::string id;
        std::shared_ptr<std::map<std::string, std::weak_ptr<ViewNode>>> nodes;
        std::shared_ptr<std::map<std::string, int>> appeared, disappeared;
        AnyView body(ViewContext& cx) const {
            auto taps = cx.state<int>(0);
            return ZStack({Rectangle().fill(Color::white()), AnyView(std::make_shared<NodeProbe>(id, nodes))})
                .frame({.height = kCellHeight})
                .onTap([taps] { taps.set(taps.get() + 1); })
                .onAppear([counts = appeared, id = id] { ++(*counts)[id]; })
                .onDisappear([counts = disappeared, id = id] { ++(*counts)[id]; })
                .accessibilityLabel(id)
                .accessibilityValue(std::to_string(taps.get()));
        }
    };
    std::vector<GridColumn> columns(kColumns, GridColumn{.minimum = 10, .spacing = 4});
    HostedTree tree(ScrollView(LazyGrid({.columns = columns, .rowSpacing = kRowPitch - kCellHeight},
                                        LazyGridItems{.count = 1'000,
                                                      .id = [](std::size_t i) { return std::to_string(i); },
                                                      .make = [=](std::size_t i) {
                                                          return AnyView(ProbedCell{std::to_string(i), nodes, appeared,
                                                                                    disappeared});
                                                      }},
                                        kLookAhead)
                                   .id("grid")),
                    kWindow);
    const auto value = [&](const std::string& id) { return accessibilityValueOf(tree.host, id); };
    for (const std::string id : {"0", "1", "2", "3", "12"}) {
        const Rect cell = tree.frame(id);
        tree.host.pointerDown({cell.midX(), cell.midY()});
        tree.host.pointerUp({cell.midX(), cell.midY()});
        tree.host.update();
    }
    ASSERT_EQ(value("0"), "1");
    const auto firstRow = (*nodes)["0"].lock();
    ASSERT_TRUE(firstRow);
    const auto builtBefore = built(tree);

    // Three rows down: the first row leaves the grid's reach and a row comes in below.
    tree.host.scroll({.location = {100, 100}, .deltaY = -3 * kRowPitch});
    tree.host.update();
    const auto builtAfter = built(tree);
    ASSERT_FALSE(builtAfter.contains(0));
    std::set<std::size_t> came;
    for (const auto item : builtAfter)
        if (!builtBefore.contains(item)) came.insert(item);
    ASSERT_FALSE(came.empty());
    // The first row's node now shows an item that came, built anew in it.
    bool reused = false;
    for (const auto item : came) {
        const auto id = std::to_string(item);
        reused = reused || (*nodes)[id].lock() == firstRow;
        EXPECT_EQ(value(id), "0") << id;
        EXPECT_EQ((*appeared)[id], 1) << id;
    }
    EXPECT_TRUE(reused) << "the rows that came were made anew";
    for (const std::string id : {"0", "1", "2", "3"}) EXPECT_EQ((*disappeared)[id], 1) << id;
    EXPECT_EQ(value("12"), "1");
    EXPECT_EQ((*appeared)["12"], 1);
    EXPECT_EQ((*disappeared)["12"], 0);

    // Back up: the first row comes back new.
    tree.host.scroll({.location = {100, 100}, .deltaY = 3 * kRowPitch});
    tree.host.update();
    EXPECT_EQ(value("0"), "0");
    EXPECT_EQ((*appeared)["0"], 2);
    EXPECT_EQ(value("12"), "1");
}

// A node that a row leaving gives to a row coming keeps nothing of the item it showed: not its
// state (even when the old item's closures set it afterwards), its hover, the value an onChange
// remembered, its observation of the old item's model, nor its removal hooks, which run once, as
// the old item goes.
TEST(LazyGrid, ARecycledNodeKeepsNothingOfTheItemItShowed) {
    struct Model : ObservableObject {};
    struct Log {
        std::vector<std::unique_ptr<Model>> models;
        std::map<std::string, int> builds, removed, changed;
        std::map<std::string, State<int>> taps;
    };
    auto log = std::make_shared<Log>();
    for (int i = 0; i < 1'000; ++i) log->models.push_back(std::make_unique<Model>());
    struct RememberingCell {
        std::string id;
        std::shared_ptr<Log> log;
        AnyView body(ViewContext& cx) const {
            auto taps = cx.state<int>(0);
            auto hovering = cx.state<bool>(false);
            const auto hooked = cx.state(std::make_shared<bool>(false));
            log->taps.insert_or_assign(id, taps);
            ++log->builds[id];
            cx.observe(*log->models[std::stoul(id)]);
            if (!*hooked.get()) {
                *hooked.get() = true;
                cx.node().onRemove().push_back([log = log, id = id] { ++log->removed[id]; });
            }
            return Rectangle()
                .fill(Color::white())
                .frame({.height = kCellHeight})
                .onHover([hovering](bool inside) { hovering.set(inside); })
                .onChange(id, std::function<void(const std::string&, const std::string&)>(
                                  [log = log](const std::string& old, const std::string&) { ++log->changed[old]; }))
                .accessibilityLabel(id)
                .accessibilityValue(std::to_string(taps.get()) + (hovering.get() ? " hovered" : ""));
        }
    };
    std::vector<GridColumn> columns(kColumns, GridColumn{.minimum = 10, .spacing = 4});
    HostedTree tree(ScrollView(LazyGrid({.columns = columns, .rowSpacing = kRowPitch - kCellHeight},
                                        LazyGridItems{.count = log->models.size(),
                                                      .id = [](std::size_t i) { return std::to_string(i); },
                                                      .make = [log](std::size_t i) {
                                                          return AnyView(RememberingCell{std::to_string(i), log});
                                                      }},
                                        kLookAhead)
                                   .id("grid")),
                    kWindow);
    const auto value = [&](const std::string& id) { return accessibilityValueOf(tree.host, id); };
    // Item 0 is tapped five times, the pointer rests on item 1.
    log->taps.at("0").set(5);
    const Rect second = tree.frame("1");
    tree.host.pointerMoved({second.midX(), second.midY()});
    tree.host.update();
    ASSERT_EQ(value("0"), "5");
    ASSERT_EQ(value("1"), "0 hovered");
    const auto builtBefore = built(tree);

    // The pointer leaves the window's content, then three rows down: the first row's nodes show
    // items that come in below.
    tree.host.pointerMoved({second.midX(), kWindow.height - 1});
    tree.host.scroll({.location = {100, kWindow.height - 1}, .deltaY = -3 * kRowPitch});
    tree.host.update();
    const auto builtAfter = built(tree);
    ASSERT_FALSE(builtAfter.contains(0));
    std::vector<std::string> came;
    for (const auto item : builtAfter)
        if (!builtBefore.contains(item)) came.push_back(std::to_string(item));
    ASSERT_FALSE(came.empty());
    for (const auto& id : came) EXPECT_EQ(value(id), "0") << id;
    for (const std::string id : {"0", "1", "2", "3"}) EXPECT_EQ(log->removed[id], 1) << id;
    for (const auto& id : came) EXPECT_EQ(log->removed[id], 0) << id;
    EXPECT_TRUE(log->changed.empty()) << "an onChange compared an item with the one before it in its node";

    // The old items' state and models change: nothing they showed in is built again.
    const auto builds = log->builds;
    log->taps.at("0").set(9);
    log->taps.at("1").set(9);
    log->models[0]->objectWillChange.send();
    log->models[1]->objectWillChange.send();
    tree.host.update();
    EXPECT_EQ(log->builds, builds);
    for (const auto& id : came) EXPECT_EQ(value(id), "0") << id;
    // A new item's own model still reaches it.
    log->models[std::stoul(came.front())]->objectWillChange.send();
    tree.host.update();
    EXPECT_EQ(log->builds[came.front()], builds.at(came.front()) + 1);

    // Back up: the items that came go (their hooks run once), the first row comes back new.
    tree.host.scroll({.location = {100, kWindow.height - 1}, .deltaY = 3 * kRowPitch});
    tree.host.update();
    EXPECT_EQ(value("0"), "0");
    for (const auto& id : came) EXPECT_EQ(log->removed[id], 1) << id;
    EXPECT_EQ(log->removed["0"], 1);
    EXPECT_TRUE(log->changed.empty());
}

// Rows whose nodes were given by rows that left, after steps and after a jump, draw exactly the
// pixels of the same rows built in new nodes, although the items are of different shapes (their
// nodes' children differ in kind) and the items that left had state of their own.
TEST(LazyGrid, RecycledRowsDrawAsRowsBuiltAnew) {
    struct ShapedCell {
        std::size_t index = 0;
        AnyView body(ViewContext& cx) const {
            auto taps = cx.state<int>(0);
            const Color tint = taps.get() > 0 ? Color::rgb(0.9f, 0.2f, 0.1f) : Color::rgb(0.2f, 0.4f, 0.8f);
            AnyView shape = index % 3 == 0   ? AnyView(Circle().fill(tint).frame({.width = 30, .height = 30}))
                            : index % 3 == 1 ? AnyView(HStack(VAlign::center, 2,
                                                              {Capsule().fill(tint).frame({.width = 12, .height = 8}),
                                                               Text(std::to_string(index)).font(Font::system(9))}))
                                             : AnyView(Text("#" + std::to_string(index)).font(Font::system(11)));
            AnyView cell = ZStack({RoundedRectangle(6).fill(Color::white(0.9f)), shape})
                               .clipShape(RoundedRectangle(6))
                               .frame({.height = kCellHeight})
                               .onTap([taps] { taps.set(taps.get() + 1); })
                               .id("cell" + std::to_string(index));
            if (index % 4 == 2) cell = cell.overlay(Circle().fill(Color::black()).frame({.width = 6, .height = 6}), Align::topTrailing());
            return cell;
        }
    };
    const auto grid = [](std::size_t first) {
        std::vector<GridColumn> columns(kColumns, GridColumn{.minimum = 10, .spacing = 4});
        return ScrollView(LazyGrid({.columns = columns, .rowSpacing = kRowPitch - kCellHeight},
                                   LazyGridItems{.count = 400 - first,
                                                 .id = [first](std::size_t i) { return std::to_string(first + i); },
                                                 .make = [first](std::size_t i) { return AnyView(ShapedCell{first + i}); }},
                                   kLookAhead))
            .scrollIndicators(ScrollIndicators::hidden);
    };
    const auto picture = [](HostedTree& tree) {
        Bitmap bitmap(int(kWindow.width), int(kWindow.height));
        Canvas canvas(bitmap);
        tree.host.draw(canvas);
        return bitmap;
    };
    HostedTree scrolled(grid(0), kWindow);
    for (const std::string id : {"0", "1", "5", "6"}) {
        const auto cell = scrolled.host.frameOf("cell" + id);
        ASSERT_TRUE(cell) << id;
        scrolled.host.pointerDown({cell->midX(), cell->midY()});
        scrolled.host.pointerUp({cell->midX(), cell->midY()});
        scrolled.host.update();
    }
    std::size_t rows = 0;
    const auto scrollRows = [&](std::size_t count) {
        scrolled.host.scroll({.location = {100, 100}, .deltaY = -double(count) * kRowPitch});
        scrolled.host.update();
        rows += count;
    };
    for (int step = 0; step < 3; ++step) scrollRows(1);
    for (const std::size_t jump : {std::size_t(20), std::size_t(1)}) {
        scrollRows(jump);
        scrolled.advance(kLazyGridLookAheadDelay * 2); // the look-ahead comes in after a jump
        scrolled.host.update();
        HostedTree fresh(grid(rows * kColumns), kWindow);
        const Bitmap recycled = picture(scrolled), anew = picture(fresh);
        int differing = 0;
        for (int y = 0; y < recycled.height(); ++y)
            for (int x = 0; x < recycled.width(); ++x) differing += recycled.pixel(x, y) != anew.pixel(x, y);
        EXPECT_EQ(differing, 0) << "after " << rows << " rows";
    }
}

// Outside a scroll view (a picture of the page) every row is built, at the same places.
TEST(LazyGrid, OutsideAScrollViewEveryRowIsBuilt) {
    const Catalogue catalogue{.count = 30};
    HostedTree tree(catalogue.grid(), {200, 800});
    std::set<std::size_t> all;
    for (std::size_t i = 0; i < 30; ++i) all.insert(i);
    EXPECT_EQ(built(tree), all);
    EXPECT_NEAR(tree.frame("29").y - tree.frame("grid").y, 7 * kRowPitch, 0.01);
}

} // namespace
} // namespace tessaly::platform
