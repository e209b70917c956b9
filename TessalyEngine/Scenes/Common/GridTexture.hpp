#pragma once

#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Common/SceneGrid.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace tessaly {

// A scene grid mirrored in a texture of `Texel`s, `perValue` texels a grid value: the texture is
// made afresh when the grid's size changes and written whole when its version moves.
template <class Texel, int perValue = 1> struct GridTexture {
    std::shared_ptr<platform::Texture> texture;
    std::int64_t version = -1;
    std::vector<Texel> scratch;

    // The texture holding `grid`, or none when the device refused it; `encode(value, texels)`
    // writes one value's texels. `uploads` counts the writes.
    template <class Value, class Encode>
    std::shared_ptr<platform::Texture> update(platform::GpuDevice& device, platform::PixelFormat format,
                                              const GridView<Value>& grid, Encode encode,
                                              int& uploads) {
        if (SceneGpu::fit(device, texture, format, grid.columns, grid.rows)) version = -1;
        if (!texture) return nullptr;
        if (version == grid.version) return texture;
        version = grid.version;
        scratch.resize(grid.values.size() * perValue);
        Texel* out = scratch.data();
        for (const Value& value : grid.values) {
            encode(value, out);
            out += perValue;
        }
        texture->replaceRegion(platform::GpuRegion::make2D(0, 0, grid.columns, grid.rows), 0,
                               scratch.data(),
                               sizeof(Texel) * perValue * static_cast<std::size_t>(grid.columns));
        ++uploads;
        return texture;
    }
};

} // namespace tessaly
