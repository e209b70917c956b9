/*
 * Lays out views in two kinds of grid, chosen by the options type passed to Grid. With flexible
 * columns, a flat list of items fills the rows from the left and the offered width decides the
 * column widths. With given rows, the items' own sizes decide column widths and row heights, and
 * the offered size is ignored. No layout is kept between calls: sizing and arranging each run the
 * same helper, which measures the children again. Rects come back in the order in which build
 * handed over the items.
 */
#include "Platform/UI/Grid.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

std::vector<double> gridColumnWidths(const std::vector<GridColumn>& columns, std::optional<double> width) {
    double spacing = 0;
    // The last column's spacing is not counted, since no column follows it.
    for (std::size_t i = 0; i + 1 < columns.size(); ++i) spacing += columns[i].spacing;
    std::vector<double> widths(columns.size());
    // Unspecified or unbounded width: every column at its minimum (or a finite maximum).
    if (!width || !std::isfinite(*width)) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            widths[i] = std::isfinite(columns[i].maximum) ? columns[i].maximum : columns[i].minimum;
        return widths;
    }
    // Share the width: clamp the columns that hit their bounds, spread the rest evenly.
    double remaining = std::max(0.0, *width - spacing);
    std::vector<bool> fixed(columns.size(), false);
    // Each pass offers every open column an equal share. A column whose bounds change that share
    // is fixed and its width taken off the rest, so a pass either fixes a column or ends the loop,
    // and as many passes as columns are enough. With 300 points, spacing 8 and maximums of 50,
    // infinity and infinity, 284 is left: the share of 94.67 fixes the first column at 50, and the
    // other two then get 234 / 2 = 117.
    for (int pass = 0; pass < int(columns.size()); ++pass) {
        std::size_t open = 0;
        for (bool f : fixed) open += f ? 0 : 1;
        if (open == 0) break;
        const double share = remaining / double(open);
        bool changed = false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (fixed[i]) continue;
            // std::clamp is undefined when its upper bound is below its lower one, so a maximum
            // below the minimum counts as the minimum.
            const double clamped = std::clamp(share, columns[i].minimum, std::max(columns[i].minimum, columns[i].maximum));
            if (clamped != share) {
                widths[i] = clamped;
                fixed[i] = true;
                // Minimums win over the width: two columns of minimum 60 in 100 points both get
                // 60, the remainder falls below zero, and the columns come out wider than offered.
                remaining -= clamped;
                changed = true;
            }
        }
        if (!changed) {
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (!fixed[i]) widths[i] = share;
            break;
        }
    }
    return widths;
}

namespace {

class GridDescription final : public ViewDescription {
public:
    GridDescription(GridOptions options, std::vector<AnyView> items)
        : mOptions(std::move(options)), mItems(std::move(items)) {
        // The row loop in layout advances by the number of columns, so with none it would not move
        // on.
        verify(!mOptions.columns.empty(), "a grid needs at least one column");
    }

    void build(ViewNode& node) const override { node.reconcile(mItems); }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override { return layout(node, p.width).size; }

    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        return layout(node, size.width).rects;
    }

private:
    struct Layout {
        Size size;
        std::vector<Rect> rects;
    };

    // Items are offered their column's width and no height, so that their own heights set the
    // row's. The width reported is that of the columns and the spacing between them, which may
    // differ from the one offered.
    Layout layout(ViewNode& node, std::optional<double> width) const {
        const auto widths = gridColumnWidths(mOptions.columns, width);
        const std::size_t columns = widths.size();
        Layout result;
        result.rects.resize(node.childCount());
        double y = 0;
        double totalWidth = 0;
        for (std::size_t i = 0; i < columns; ++i) totalWidth += widths[i] + (i + 1 < columns ? mOptions.columns[i].spacing : 0);
        for (std::size_t rowStart = 0; rowStart < node.childCount(); rowStart += columns) {
            if (rowStart > 0) y += mOptions.rowSpacing;
            double rowHeight = 0;
            double x = 0;
            std::vector<Size> sizes;
            for (std::size_t c = 0; c < columns && rowStart + c < node.childCount(); ++c) {
                sizes.push_back(node.child(rowStart + c).measure({widths[c], std::nullopt}));
                rowHeight = std::max(rowHeight, sizes.back().height);
            }
            for (std::size_t c = 0; c < sizes.size(); ++c) {
                const Size s = sizes[c];
                // Items keep their measured size: one 40 wide in a 100 wide column starts 30 in
                // when centred and 60 in when trailing. Vertically an item is centred in its row
                // whatever the alignment.
                double dx = 0;
                if (mOptions.alignment == HAlign::center) dx = (widths[c] - s.width) / 2;
                if (mOptions.alignment == HAlign::trailing) dx = widths[c] - s.width;
                result.rects[rowStart + c] = {x + dx, y + (rowHeight - s.height) / 2, s.width, s.height};
                x += widths[c] + mOptions.columns[c].spacing;
            }
            y += rowHeight;
        }
        result.size = {totalWidth, y};
        return result;
    }

    GridOptions mOptions;
    std::vector<AnyView> mItems;
};

class GridRowsDescription final : public ViewDescription {
public:
    GridRowsDescription(GridRowsOptions options, std::vector<std::vector<AnyView>> rows)
        : mOptions(options), mRows(std::move(rows)) {}

    void build(ViewNode& node) const override {
        std::vector<AnyView> items;
        // The id holds row and column, not the place in the flat list, so items of later rows keep
        // their ids when an earlier row gains or loses an item.
        for (std::size_t r = 0; r < mRows.size(); ++r)
            for (std::size_t c = 0; c < mRows[r].size(); ++c)
                items.push_back(mRows[r][c].id("grid." + std::to_string(r) + "." + std::to_string(c)));
        node.reconcile(items);
    }

    Size sizeThatFits(ViewNode& node, ProposedSize) const override { return tracks(node).size; }

    std::vector<Rect> arrange(ViewNode& node, Size) const override {
        const Tracks t = tracks(node);
        std::vector<Rect> rects;
        std::size_t index = 0;
        double y = 0;
        for (std::size_t r = 0; r < mRows.size(); ++r) {
            double x = 0;
            // The children are one flat list, so index runs on across the rows and must follow the
            // order in which build added them.
            for (std::size_t c = 0; c < mRows[r].size() && index < node.childCount(); ++c, ++index) {
                const Size cell{t.widths[c], t.heights[r]};
                // The tracks came from ideal sizes; this second measure offers the whole cell, so
                // the item's size may now differ from its ideal one.
                const Size s = node.child(index).measure(ProposedSize::of(cell));
                const Rect inner = placeInCell(cell, s);
                rects.push_back({x + inner.x, y + inner.y, inner.width, inner.height});
                x += t.widths[c] + mOptions.horizontalSpacing;
            }
            y += t.heights[r] + mOptions.verticalSpacing;
        }
        return rects;
    }

private:
    // An item larger than its cell leaves negative room, so a centred one sticks out equally on
    // both sides. Baseline alignments look up no baseline: the first counts as top, the last as
    // bottom.
    Rect placeInCell(Size cell, Size s) const {
        const double free = cell.width - s.width, freeY = cell.height - s.height;
        const double x = mOptions.alignment.horizontal == HAlign::leading   ? 0
                         : mOptions.alignment.horizontal == HAlign::trailing ? free
                                                                             : free / 2;
        const VAlign v = mOptions.alignment.vertical;
        const double y = v == VAlign::top || v == VAlign::firstTextBaseline  ? 0
                         : v == VAlign::bottom || v == VAlign::lastTextBaseline ? freeY
                                                                                : freeY / 2;
        return {x, y, s.width, s.height};
    }

    struct Tracks {
        std::vector<double> widths, heights;
        Size size;
    };

    // Column widths and row heights from the items' ideal sizes.
    Tracks tracks(ViewNode& node) const {
        Tracks t;
        std::size_t index = 0;
        for (const auto& row : mRows) {
            double height = 0;
            for (std::size_t c = 0; c < row.size() && index < node.childCount(); ++c, ++index) {
                const Size s = node.child(index).measure(ProposedSize{});
                // Rows may differ in length. The column index rises by one from zero, so adding a
                // single entry is enough.
                if (t.widths.size() <= c) t.widths.push_back(0);
                t.widths[c] = std::max(t.widths[c], s.width);
                height = std::max(height, s.height);
            }
            // An empty row adds a height of 0 too, which keeps heights indexable by row; the
            // spacing around it still counts.
            t.heights.push_back(height);
        }
        for (std::size_t c = 0; c < t.widths.size(); ++c) t.size.width += t.widths[c] + (c > 0 ? mOptions.horizontalSpacing : 0);
        for (std::size_t r = 0; r < t.heights.size(); ++r) t.size.height += t.heights[r] + (r > 0 ? mOptions.verticalSpacing : 0);
        return t;
    }

    GridRowsOptions mOptions;
    std::vector<std::vector<AnyView>> mRows;
};

} // namespace

AnyView Grid(GridRowsOptions options, std::vector<std::vector<AnyView>> rows) {
    return AnyView(std::make_shared<GridRowsDescription>(options, std::move(rows)));
}

AnyView Grid(GridOptions options, std::vector<AnyView> items) {
    return AnyView(std::make_shared<GridDescription>(std::move(options), std::move(items)));
}

} // namespace tessaly::platform
