#include "Platform/UI/LazyGrid.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

namespace {

// What a lazy grid keeps between builds and layouts.
struct LazyGridState {
    std::size_t firstRow = 0, endRow = 0; // the rows built: [firstRow, endRow)
    // Row heights as measured at `measuredWidths` (negative: not measured yet), for the item
    // count they were measured with.
    std::vector<double> rowHeights;
    std::vector<double> measuredWidths;
    std::size_t measuredCount = 0;
    // After a jump, the look-ahead's build once the grid has rested.
    ScheduledWork lookAhead;
};

class LazyGridDescription final : public ViewDescription {
public:
    LazyGridDescription(GridOptions options, LazyGridItems items, int lookAheadRows)
        : mOptions(std::move(options)), mItems(std::move(items)), mLookAhead(std::size_t(std::max(0, lookAheadRows))) {
        verify(!mOptions.columns.empty(), "a grid needs at least one column");
    }

    void build(ViewNode& node) const override {
        auto& state = node.data<LazyGridState>();
        const std::size_t rows = rowCount();
        if (state.measuredCount != mItems.count) forgetHeights(state);
        // Until the grid is placed it holds its first row (for its size); later, the rows it had.
        state.endRow = std::min(state.endRow, rows);
        state.firstRow = std::min(state.firstRow, state.endRow);
        if (state.firstRow == state.endRow && rows > 0) {
            state.firstRow = std::min(state.firstRow, rows - 1);
            state.endRow = state.firstRow + 1;
        }
        reconcileBuiltRows(node);
    }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        const auto widths = gridColumnWidths(mOptions.columns, p.width);
        measureBuiltRows(node, widths);
        return {totalWidth(widths), contentHeight(node.data<LazyGridState>())};
    }

    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        const auto widths = gridColumnWidths(mOptions.columns, size.width);
        measureBuiltRows(node, widths);
        const auto& state = node.data<LazyGridState>();
        const std::size_t columns = widths.size();
        std::vector<Rect> rects(node.childCount());
        double y = rowTop(state, state.firstRow);
        for (std::size_t row = state.firstRow, index = 0; row < state.endRow && index < rects.size(); ++row) {
            const double height = state.rowHeights[row];
            double x = 0;
            for (std::size_t c = 0; c < columns && index < rects.size(); ++c, ++index) {
                const Size s = node.child(index).measure({widths[c], std::nullopt});
                double dx = 0;
                if (mOptions.alignment == HAlign::center) dx = (widths[c] - s.width) / 2;
                if (mOptions.alignment == HAlign::trailing) dx = widths[c] - s.width;
                rects[index] = {x + dx, y + (height - s.height) / 2, s.width, s.height};
                x += widths[c] + mOptions.columns[c].spacing;
            }
            y += height + mOptions.rowSpacing;
        }
        return rects;
    }

    void placeChildren(ViewNode& node, Size size) const override {
        auto& state = node.data<LazyGridState>();
        const double sizedFor = contentHeight(state);
        const auto [seenFirst, seenEnd] = rowsInSight(node, state);
        std::size_t first = seenFirst > mLookAhead ? seenFirst - mLookAhead : 0;
        std::size_t end = std::min(rowCount(), seenEnd + mLookAhead);
        // A jump (a fling's step, a drag of the scroll bar) leaves none of the rows built in sight:
        // the rows in sight are built now and the look-ahead once the grid has rested for
        // kLazyGridLookAheadDelay, so that a fling does not build, at every frame, rows it passes
        // before they could show.
        const bool jumped = seenFirst < seenEnd && (seenEnd <= state.firstRow || seenFirst >= state.endRow);
        // Laid out again meanwhile with the same rows in sight (a tile changed), it keeps waiting.
        const bool waiting = state.lookAhead && !state.lookAhead.isFinished() && seenFirst == state.firstRow &&
                             seenEnd == state.endRow;
        if (jumped) {
            first = seenFirst;
            end = seenEnd;
            state.lookAhead.cancel();
            state.lookAhead = node.host().loop().after(kLazyGridLookAheadDelay, [weak = node.weak_from_this()] {
                if (const auto held = weak.lock()) {
                    held->setNeedsPlacement(nullptr);
                    held->host().setNeedsLayout();
                }
            });
        } else if (waiting) {
            first = seenFirst;
            end = seenEnd;
        } else {
            state.lookAhead.cancel();
        }
        if (first != state.firstRow || end != state.endRow) {
            state.firstRow = first;
            state.endRow = end;
            // Rows come into reach and leave it with the scroll, not with whatever animation the
            // update under way plays (a placeholder's endless pulse would keep every row that left
            // fading out, and alive, for seconds).
            auto& host = node.host();
            const auto playing = host.exchangeBuildAnimation(std::nullopt);
            reconcileBuiltRows(node);
            host.exchangeBuildAnimation(playing);
        }
        ViewDescription::placeChildren(node, size);
        // Rows measured now may be taller or shorter than the estimate the grid was sized with:
        // the next turn lays it out again at its new size.
        if (std::abs(contentHeight(state) - sizedFor) > 0.5) {
            node.host().loop().async([weak = node.weak_from_this()] {
                if (const auto held = weak.lock()) {
                    held->invalidateLayout();
                    held->host().setNeedsLayout();
                }
            });
        }
    }

private:
    std::size_t columnCount() const { return mOptions.columns.size(); }
    std::size_t rowCount() const { return (mItems.count + columnCount() - 1) / columnCount(); }

    void forgetHeights(LazyGridState& state) const {
        state.rowHeights.assign(rowCount(), -1);
        state.measuredWidths.clear();
        state.measuredCount = mItems.count;
    }

    void reconcileBuiltRows(ViewNode& node) const {
        const auto& state = node.data<LazyGridState>();
        const std::size_t begin = state.firstRow * columnCount(), end = std::min(mItems.count, state.endRow * columnCount());
        std::vector<AnyView> views;
        views.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) views.push_back(mItems.make(i).id(mItems.id(i)));
        // Rows that leave give their tiles' nodes to the rows that come.
        node.reconcile(views, true);
    }

    // Measures the rows built at the column widths (a change of widths forgets every height).
    void measureBuiltRows(ViewNode& node, const std::vector<double>& widths) const {
        auto& state = node.data<LazyGridState>();
        if (state.rowHeights.size() != rowCount() || state.measuredCount != mItems.count) forgetHeights(state);
        if (state.measuredWidths != widths) {
            std::fill(state.rowHeights.begin(), state.rowHeights.end(), -1.0);
            state.measuredWidths = widths;
        }
        const std::size_t columns = widths.size();
        std::size_t index = 0;
        for (std::size_t row = state.firstRow; row < state.endRow && index < node.childCount(); ++row) {
            double height = 0;
            for (std::size_t c = 0; c < columns && index < node.childCount(); ++c, ++index)
                height = std::max(height, node.child(index).measure({widths[c], std::nullopt}).height);
            state.rowHeights[row] = height;
        }
    }

    // The height a row not measured yet counts at: the mean of those measured.
    static double estimatedRowHeight(const LazyGridState& state) {
        double sum = 0;
        std::size_t measured = 0;
        for (const double height : state.rowHeights)
            if (height >= 0) sum += height, ++measured;
        return measured > 0 ? sum / double(measured) : 0;
    }

    double rowHeight(const LazyGridState& state, std::size_t row, double estimate) const {
        return row < state.rowHeights.size() && state.rowHeights[row] >= 0 ? state.rowHeights[row] : estimate;
    }

    double rowTop(const LazyGridState& state, std::size_t row) const {
        const double estimate = estimatedRowHeight(state);
        double y = 0;
        for (std::size_t r = 0; r < row; ++r) y += rowHeight(state, r, estimate) + mOptions.rowSpacing;
        return y;
    }

    double contentHeight(const LazyGridState& state) const {
        const std::size_t rows = rowCount();
        if (rows == 0) return 0;
        return rowTop(state, rows) - mOptions.rowSpacing;
    }

    double totalWidth(const std::vector<double>& widths) const {
        double width = 0;
        for (std::size_t i = 0; i < widths.size(); ++i)
            width += widths[i] + (i + 1 < widths.size() ? mOptions.columns[i].spacing : 0);
        return width;
    }

    // The rows that meet the scroll view's visible area (none in sight: an empty range at the
    // nearest end); every row outside a scroll view.
    std::pair<std::size_t, std::size_t> rowsInSight(ViewNode& node, const LazyGridState& state) const {
        const std::size_t rows = rowCount();
        const auto visible = visibleRectInScrollView(node);
        if (!visible) return {0, rows};
        const double estimate = estimatedRowHeight(state);
        std::size_t first = rows, end = 0;
        double y = 0;
        for (std::size_t row = 0; row < rows && y <= visible->maxY(); ++row) {
            const double bottom = y + rowHeight(state, row, estimate);
            if (bottom >= visible->y) {
                first = std::min(first, row);
                end = row + 1;
            }
            y = bottom + mOptions.rowSpacing;
        }
        // Nothing in sight: the rows nearest the visible area are the ones ahead.
        if (first >= end) {
            if (rows == 0) return {0, 0};
            first = end = visible->y < 0 ? 0 : rows;
        }
        return {first, end};
    }

    GridOptions mOptions;
    LazyGridItems mItems;
    std::size_t mLookAhead;
};

} // namespace

AnyView LazyGrid(GridOptions options, LazyGridItems items, int lookAheadRows) {
    return AnyView(std::make_shared<LazyGridDescription>(std::move(options), std::move(items), lookAheadRows));
}

} // namespace tessaly::platform
