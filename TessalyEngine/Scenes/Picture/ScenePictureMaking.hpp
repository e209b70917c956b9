#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {
class IsolatedDecoder;
class SerialWorker;
}

namespace tessaly {

// How the picture scenes turn a picture file into what their renderers draw: the file decoded
// upright at no more than the size that covers the drawable, scaled to cover it and centred, and
// uploaded as an sRGB texture. The decoding and drawing run on a loader queue; the upload runs on
// the main thread, where the GPU context lives.
namespace ScenePictureMaking {

// The picture key of a picture id at a drawable size: "desktop#2880x1800" (sizes truncated).
std::string key(const std::string& id, double pixelWidth, double pixelHeight);

// The file decoded by `decoder` upright (its EXIF orientation applied before any size is worked
// out), scaled down when it is larger than needed to cover width x height, never enlarged. None
// when the file cannot be read or has no pixels. Any thread.
std::optional<platform::Bitmap> decode(platform::IsolatedDecoder& decoder, const std::filesystem::path& file,
                                       int width, int height);

// A width x height picture (BGRA, premultiplied, sRGB): the file decoded (by `decoder`) and drawn to cover it,
// centred, the overhang cut off; with no file, a vertical gradient from `top` to `bottom`. None
// for an empty size or a file that cannot be read. Any thread.
std::optional<platform::Bitmap> cover(platform::IsolatedDecoder& decoder,
                                      const std::optional<std::filesystem::path>& file, int width,
                                      int height, SceneColor top, SceneColor bottom);

// The gradient the liquify, meadow and puddle pictures fall back to.
inline constexpr SceneColor gradientTop{0.95, 0.42, 0.3};
inline constexpr SceneColor gradientBottom{0.12, 0.2, 0.45};

// The picture scaled to width x height with medium quality (what a blurred copy starts from).
platform::Bitmap scaled(const platform::Bitmap& picture, int width, int height);

// Box blur in place over 4-byte pixels: each pass blurs every row, then every column, each
// channel becoming the whole-number mean over 2 x radius + 1 pixels, the ends repeated.
void boxBlur(std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow, int radius,
             int passes);

// A shader-readable RGBA 8-bit sRGB texture (one level) holding the picture; none when the
// device refuses it. Main thread.
std::shared_ptr<platform::Texture> texture(const std::shared_ptr<platform::GpuDevice>& device,
                                           const platform::Bitmap& picture);

// A 1 x 1 RGBA 8-bit texture of one colour (sRGB-encoded when `srgb`); none when refused.
std::shared_ptr<platform::Texture> solid(const std::shared_ptr<platform::GpuDevice>& device,
                                         std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                         bool srgb = true);

// A serial loader queue that lives as long as the process (never joined at exit, so a load still
// running then cannot hold the exit up).
platform::SerialWorker& loaderQueue(const std::string& label);

// A colour as three linear-light floats (the sRGB decoding, in double precision, then narrowed).
struct Linear {
    float r = 0, g = 0, b = 0;
};
Linear linear(const SceneColor& colour);

} // namespace ScenePictureMaking
} // namespace tessaly
