#pragma once

#include "Platform/UI/AnyView.hpp"

#include <vector>

namespace tessaly::platform {

// A flexible column: shares the grid's width with the others, within [minimum, maximum].
struct GridColumn {
    double minimum = 10;
    double maximum = kInfinity;
    double spacing = 8; // before the next column
};

struct GridOptions {
    std::vector<GridColumn> columns = {};
    double rowSpacing = 8;
    HAlign alignment = HAlign::center; // of each item in its cell
};

// Items in rows of flexible columns, row by row; each row is as tall as its tallest item.
AnyView Grid(GridOptions options, std::vector<AnyView> items);

} // namespace tessaly::platform
