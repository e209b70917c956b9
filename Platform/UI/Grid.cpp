#include "Platform/UI/Grid.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

namespace {

class GridDescription final : public ViewDescription {
public:
    GridDescription(GridOptions options, std::vector<AnyView> items)
        : mOptions(std::move(options)), mItems(std::move(items)) {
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

    std::vector<double> columnWidths(std::optional<double> width) const {
        const auto& columns = mOptions.columns;
        double spacing = 0;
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
        for (int pass = 0; pass < int(columns.size()); ++pass) {
            std::size_t open = 0;
            for (bool f : fixed) open += f ? 0 : 1;
            if (open == 0) break;
            const double share = remaining / double(open);
            bool changed = false;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (fixed[i]) continue;
                const double clamped = std::clamp(share, columns[i].minimum, std::max(columns[i].minimum, columns[i].maximum));
                if (clamped != share) {
                    widths[i] = clamped;
                    fixed[i] = true;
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

    Layout layout(ViewNode& node, std::optional<double> width) const {
        const auto widths = columnWidths(width);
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

} // namespace

AnyView Grid(GridOptions options, std::vector<AnyView> items) {
    return AnyView(std::make_shared<GridDescription>(std::move(options), std::move(items)));
}

} // namespace tessaly::platform
