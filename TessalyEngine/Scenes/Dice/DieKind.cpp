/*
 * Supplies the geometry and numbering of the six dice: corner coordinates for each kind, the
 * convex hull built from them, and the number on each face. Data runs from points() through
 * shape() to faceValues(), which needs the hull of the same kind it is given. Apart from the d6,
 * numbers are handed out in the hull's face order, so reordering the corners can renumber a die.
 * The functions keep no state between calls.
 */
#include "TessalyEngine/Scenes/Dice/DieKind.hpp"

#include "TessalyEngine/Scenes/Dice/ConvexShape.hpp"

#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

constexpr double kPhi = 1.618033988749895;
constexpr double kInversePhi = 0.6180339887498948;
// The height of the d10's ring at which the four corners of each kite lie in one plane.
constexpr double kKiteHeight = 0.1055728090000841;

// (±a, ±b, ±c) without repeating a point where a component is zero, + before −, a varying slowest.
void appendSigns(std::vector<Vec3>& out, double a, double b, double c) {
    for (const double s : {1.0, -1.0}) {
        // With a = 0 the second pass would repeat the first. So (1, 0, 0) gives 2 points, (0, 1,
        // kPhi) gives 4 and (1, 1, 1) gives 8.
        if (s < 0 && a == 0) break;
        out.push_back({s * a, b, c});
        if (c != 0) out.push_back({s * a, b, -c});
        if (b != 0) {
            out.push_back({s * a, -b, c});
            if (c != 0) out.push_back({s * a, -b, -c});
        }
    }
}

} // namespace

std::string_view rawValue(DieKind kind) {
    switch (kind) {
    case DieKind::d4:
        return "d4";
    case DieKind::d6:
        return "d6";
    case DieKind::d8:
        return "d8";
    case DieKind::d10:
        return "d10";
    case DieKind::d12:
        return "d12";
    case DieKind::d20:
        return "d20";
    }
    return "d6";
}

std::optional<DieKind> dieKindFromRawValue(std::string_view text) {
    for (const DieKind kind : allDieKinds)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

int sides(DieKind kind) {
    switch (kind) {
    case DieKind::d4:
        return 4;
    case DieKind::d6:
        return 6;
    case DieKind::d8:
        return 8;
    case DieKind::d10:
        return 10;
    case DieKind::d12:
        return 12;
    case DieKind::d20:
        return 20;
    }
    return 6;
}

double radius(DieKind kind) {
    switch (kind) {
    case DieKind::d4:
        return 1.3;
    case DieKind::d20:
        return 1.25;
    default:
        return 1.2;
    }
}

// Distances from the centre differ between kinds, 1 for the d8 but √3 for the d4 and d6; the final
// size comes from the radius that shape() passes along.
std::vector<Vec3> points(DieKind kind) {
    std::vector<Vec3> out;
    switch (kind) {
    case DieKind::d4:
        out = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
        break;
    case DieKind::d6:
        appendSigns(out, 1, 1, 1);
        break;
    case DieKind::d8:
        appendSigns(out, 1, 0, 0);
        appendSigns(out, 0, 1, 0);
        appendSigns(out, 0, 0, 1);
        break;
    case DieKind::d10:
        out = {{0, 0, 1}, {0, 0, -1}};
        // Ring corners lie 36° apart and alternate above and below the middle plane. All on one
        // level, they would form 20 triangles with the two tips instead of 10 kites.
        for (int k = 0; k < 10; ++k) {
            const double theta = k * std::numbers::pi / 5;
            out.push_back(
                {std::cos(theta), std::sin(theta), k % 2 == 0 ? kKiteHeight : -kKiteHeight});
        }
        break;
    case DieKind::d12:
        // Eight cube corners plus three golden rectangles of four corners make the 20 corners.
        appendSigns(out, 1, 1, 1);
        appendSigns(out, 0, kInversePhi, kPhi);
        appendSigns(out, kPhi, 0, kInversePhi);
        appendSigns(out, kInversePhi, kPhi, 0);
        break;
    case DieKind::d20:
        appendSigns(out, 0, 1, kPhi);
        appendSigns(out, kPhi, 0, 1);
        appendSigns(out, 1, kPhi, 0);
        break;
    }
    return out;
}

ConvexShape shape(DieKind kind) {
    return ConvexShape(points(kind), radius(kind));
}

std::vector<int> faceValues(DieKind kind, const ConvexShape& shape) {
    const auto& faces = shape.faces();
    const std::size_t count = faces.size();
    std::vector<int> values(count, 0);
    if (kind == DieKind::d4) {
        for (std::size_t i = 0; i < count; ++i)
            values[i] = static_cast<int>(i) + 1;
        return values;
    }
    if (kind == DieKind::d6) {
        // Opposite faces sum to 7: 1 on +x, 2 on +y, 3 on +z.
        const std::pair<Vec3, int> table[] = {{{1, 0, 0}, 1},  {{-1, 0, 0}, 6}, {{0, 1, 0}, 2},
                                              {{0, -1, 0}, 5}, {{0, 0, 1}, 3},  {{0, 0, -1}, 4}};
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = 1;
            // A cube's face normals lie along the axes, so the dot product is near 1 for one entry
            // and near 0 or −1 for the others; 0.9 leaves room for rounding.
            for (const auto& [axis, number] : table)
                if (axis.dot(faces[i].normal) > 0.9) {
                    values[i] = number;
                    break;
                }
        }
        return values;
    }
    // Pairs of opposite faces take the lowest and highest numbers left, in face order.
    const int firstLow = kind == DieKind::d10 ? 0 : 1;
    int low = firstLow;
    // The d10 runs from 0 to 9, so sides() would be one too high for it. Opposite faces sum to 9
    // on the d10, 13 on the d12 and 21 on the d20, whose first face gets 1 and the one opposite
    // 20.
    int high = kind == DieKind::d10 ? 9 : sides(kind);
    std::vector<bool> numbered(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        if (numbered[i]) continue;
        values[i] = low;
        numbered[i] = true;
        // Opposite normals have a dot product of −1; the −0.999 limit allows for rounding.
        for (std::size_t j = 0; j < count; ++j)
            if (!numbered[j] && faces[j].normal.dot(faces[i].normal) < -0.999) {
                values[j] = high;
                numbered[j] = true;
                break;
            }
        ++low;
        --high;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (!numbered[i]) values[i] = firstLow;
    return values;
}

} // namespace tessaly
