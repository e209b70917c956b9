#pragma once

// Small value types and option enums shared by the GPU layer's calls.

#include <cstdint>

namespace tessaly::platform {

// A texel position; y counts down from the top row.
struct GpuOrigin {
    int x = 0, y = 0, z = 0;
    bool operator==(const GpuOrigin&) const = default;
};

struct GpuSize {
    int width = 0, height = 0, depth = 1;
    bool operator==(const GpuSize&) const = default;
};

// A rectangle of texels: origin at the top-left corner.
struct GpuRegion {
    GpuOrigin origin;
    GpuSize size;
    bool operator==(const GpuRegion&) const = default;
    static GpuRegion make2D(int x, int y, int width, int height) {
        return {{x, y, 0}, {width, height, 1}};
    }
};

struct ClearColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const ClearColor&) const = default;
};

// In pixels of the render target, origin top-left; depth range 0...1 by default.
struct Viewport {
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 1;
    bool operator==(const Viewport&) const = default;
};

struct ScissorRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScissorRect&) const = default;
};

// A rectangle of whole pixels of a 2-D target, origin at the top-left corner.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// A grid of compute threads or thread groups.
struct GpuGrid {
    int width = 1, height = 1, depth = 1;
    bool operator==(const GpuGrid&) const = default;
};

enum class LoadAction { dontCare, load, clear };
enum class StoreAction { dontCare, store, multisampleResolve, storeAndMultisampleResolve };
enum class PrimitiveType { point, line, lineStrip, triangle, triangleStrip };
enum class IndexType { uint16, uint32 };
enum class CullMode { none, front, back };
// Seen in the finished picture (y up the screen), as the layer's clip conventions keep it.
enum class Winding { clockwise, counterClockwise };
enum class CompareFunction {
    never,
    less,
    equal,
    lessEqual,
    greater,
    notEqual,
    greaterEqual,
    always
};

enum class StorageMode { shared, managed, privateStorage, memoryless };

} // namespace tessaly::platform
