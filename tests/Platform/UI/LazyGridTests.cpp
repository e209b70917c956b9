#include "Platform/UI/LazyGrid.hpp"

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
    const auto value = [&](const std::string& id) {
        std::string found = "not built";
        std::function<void(const AccessibilityElement&)> find = [&](const AccessibilityElement& element) {
            if (element.label == id) found = element.value;
            for (const auto& child : element.children) find(child);
        };
        find(tree.host.accessibilityTree());
        return found;
    };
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
