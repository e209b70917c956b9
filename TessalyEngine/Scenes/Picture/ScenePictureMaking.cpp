/*
 * Makes the bitmaps and textures that picture scenes draw. cover is the main path: it has decode
 * read a file and shrink it to little more than the target needs, then crops it around the centre,
 * or paints a gradient when there is no file. The results can be blurred or scaled as bitmaps and
 * uploaded with texture. Failures come back as an empty optional or a null pointer. The only state
 * kept between calls is the table of loader queues, guarded by a mutex.
 */
#include "TessalyEngine/Scenes/Picture/ScenePictureMaking.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

namespace tessaly::ScenePictureMaking {
namespace {

// Stretches the whole picture into `where`, which may reach past the target; what lies outside is
// cut off, and parts left uncovered stay opaque black.
platform::Bitmap drawn(const platform::Bitmap& picture, int width, int height, platform::Rect where,
                       platform::InterpolationQuality quality) {
    platform::Bitmap target(width, height);
    target.fill({0, 0, 0, 255});
    platform::Canvas canvas(target);
    canvas.drawBitmap(picture, where, {.quality = quality});
    return target;
}

// Rounds to the nearest step after clamping, so 0.5 becomes 128 and values outside 0 to 1 can't
// wrap around.
std::uint8_t byte(double channel) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(channel, 0.0, 1.0) * 255));
}

} // namespace

std::string key(const std::string& id, double pixelWidth, double pixelHeight) {
    auto whole = [](double value) {
        // Fractions are cut off, as ScenePictureCache does when it turns the size into whole
        // pixels, so 800.2 and 800.7 share a key. Infinite and NaN sizes count as 0, since
        // converting them to an integer is undefined.
        return std::to_string(static_cast<long long>(std::isfinite(value) ? std::trunc(value) : 0));
    };
    return id + "#" + whole(pixelWidth) + "x" + whole(pixelHeight);
}

std::optional<platform::Bitmap> decode(platform::IsolatedDecoder& decoder, const std::filesystem::path& file,
                                       int width, int height) {
    platform::Bitmap upright;
    try {
        // Decoded whole and upright first: the scale that covers the target depends on which side
        // is the width once the orientation is applied.
        upright = decoder.decodeFile(
            file, {.layout = platform::PixelLayout::bgra,
                   .alphaMode = platform::AlphaMode::premultiplied});
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (upright.isEmpty()) return std::nullopt;
    // Converted before any scaling, so that callers get sRGB pixels whether or not the picture is
    // shrunk.
    if (upright.colorSpace() != platform::ColorSpace::sRGB)
        upright = platform::convertedToSRGB(upright);
    const double pw = upright.width();
    const double ph = upright.height();
    // The larger ratio makes both sides reach the target, and the cap at 1 means a small picture
    // is returned at its own size; cover does the enlarging.
    const double scale = std::min(std::max(width / pw, height / ph), 1.0);
    if (scale >= 1) return upright;
    // The longer side is rounded up and both sides follow it, to keep the proportions. 4000x3000
    // for a target of 800x800 has scale 0.2667, so the longer side becomes 1067 and the other 800.
    const double longest = std::ceil(scale * std::max(pw, ph));
    const double factor = longest / std::max(pw, ph);
    const int w = std::max(1, static_cast<int>(std::lround(pw * factor)));
    const int h = std::max(1, static_cast<int>(std::lround(ph * factor)));
    return drawn(upright, w, h, {0, 0, double(w), double(h)}, platform::InterpolationQuality::high);
}

std::optional<platform::Bitmap> cover(platform::IsolatedDecoder& decoder,
                                      const std::optional<std::filesystem::path>& file, int width,
                                      int height, SceneColor top, SceneColor bottom) {
    // Checked before any bitmap is allocated or file decoded.
    if (width <= 0 || height <= 0 || width > platform::kMaxCanvasSide ||
        height > platform::kMaxCanvasSide)
        return std::nullopt;
    // The gradient stands in only when no file is given; a file that can't be decoded gives
    // nothing instead.
    if (!file) {
        platform::Bitmap picture(width, height);
        for (int y = 0; y < height; ++y) {
            // The first row gets exactly the top colour and the last exactly the bottom one. A
            // single row takes the top colour, which also avoids dividing by zero.
            const double t = height > 1 ? double(y) / (height - 1) : 0;
            const platform::Rgba8 colour{byte(top.r + (bottom.r - top.r) * t),
                                         byte(top.g + (bottom.g - top.g) * t),
                                         byte(top.b + (bottom.b - top.b) * t), 255};
            const std::uint8_t bgra[4] = {colour.b, colour.g, colour.r, 255};
            auto row = picture.row(y);
            for (int x = 0; x < width; ++x) std::copy(bgra, bgra + 4, row.begin() + 4 * x);
        }
        return picture;
    }
    auto image = decode(decoder, *file, width, height);
    if (!image) return std::nullopt;
    const double scale = std::max(double(width) / image->width(), double(height) / image->height());
    const double w = scale * image->width();
    const double h = scale * image->height();
    // The overhang is split evenly between both sides: a 1067x800 picture on 800x800 starts at x =
    // -133.5 and loses as much on the right.
    return drawn(*image, width, height, {(width - w) / 2, (height - h) / 2, w, h},
                 platform::InterpolationQuality::high);
}

// Fits the picture to the new size without keeping its proportions.
platform::Bitmap scaled(const platform::Bitmap& picture, int width, int height) {
    return drawn(picture, width, height, {0, 0, double(width), double(height)},
                 platform::InterpolationQuality::medium);
}

void boxBlur(std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow, int radius,
             int passes) {
    if (width <= 0 || height <= 0 || radius <= 0) return;
    // One line buffer serves rows and columns, so it is sized for the longer side at 4 bytes a
    // pixel.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(width, height)) * 4);
    const int span = 2 * radius + 1;
    // Blurs `count` pixels `stride` bytes apart starting at `first`.
    auto blur = [&](std::uint8_t* first, int count, std::size_t stride) {
        // The pixels are overwritten as the blur goes along, so the window has to read from this
        // untouched copy.
        for (int i = 0; i < count; ++i)
            std::copy(first + i * stride, first + i * stride + 4, line.begin() + 4 * i);
        for (int channel = 0; channel < 4; ++channel) {
            // Positions beyond the ends repeat the edge pixel, so the borders don't darken.
            auto at = [&](int i) { return int(line[4 * std::clamp(i, 0, count - 1) + channel]); };
            int sum = 0;
            for (int i = -radius; i <= radius; ++i) sum += at(i);
            for (int i = 0; i < count; ++i) {
                first[i * stride + channel] = static_cast<std::uint8_t>(sum / span);
                // Sliding the window adds one value and drops one, so the cost per pixel doesn't
                // grow with the radius. With radius 1 the values 0, 0, 90 have sums 0, 90, 180 and
                // become 0, 30, 60.
                sum += at(i + radius + 1) - at(i - radius);
            }
        }
    };
    // A pass over the rows and then the columns equals a square box blur, apart from rounding;
    // repeated passes come close to a Gaussian.
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) blur(pixels + y * bytesPerRow, width, 4);
        for (int x = 0; x < width; ++x) blur(pixels + 4 * x, height, bytesPerRow);
    }
}

std::shared_ptr<platform::Texture> texture(const std::shared_ptr<platform::GpuDevice>& device,
                                           const platform::Bitmap& picture) {
    if (!device || picture.isEmpty()) return nullptr;
    // The byte order has to match the texture format below. That format is an sRGB one, so shaders
    // sample linear values.
    const auto rgba = picture.converted(platform::PixelLayout::rgba, picture.alphaMode());
    auto made = device->makeTexture(platform::TextureDescriptor::texture2D(
        platform::PixelFormat::rgba8Unorm_srgb, rgba.width(), rgba.height(), false));
    if (!made) return nullptr;
    made->replaceRegion(platform::GpuRegion::make2D(0, 0, rgba.width(), rgba.height()), 0,
                        rgba.bytes().data(), rgba.bytesPerRow());
    return made;
}

std::shared_ptr<platform::Texture> solid(const std::shared_ptr<platform::GpuDevice>& device,
                                         std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                         bool srgb) {
    if (!device) return nullptr;
    const std::uint8_t texel[4] = {r, g, b, 255};
    // The flag decides how the same bytes are read: 188 samples as about 0.5 in the sRGB format
    // and about 0.74 in the plain one.
    return SceneGpu::onePixel(
        *device, srgb ? platform::PixelFormat::rgba8Unorm_srgb : platform::PixelFormat::rgba8Unorm,
        texel, sizeof texel);
}

platform::SerialWorker& loaderQueue(const std::string& label) {
    static std::mutex mutex;
    // Neither the table nor its workers are ever deleted, so the returned reference stays good
    // until the process ends, even while other statics are being destroyed. Callers with the same
    // label share one worker.
    static auto* queues = new std::map<std::string, platform::SerialWorker*>();
    const std::lock_guard lock(mutex);
    auto& queue = (*queues)[label];
    if (!queue) queue = new platform::SerialWorker(label, platform::SerialWorkerEnd::waitForWork);
    return *queue;
}

Linear linear(const SceneColor& colour) {
    // Hides the file-reading decode above; this one converts a single colour channel and narrows
    // it to float.
    auto decode = [](double c) { return static_cast<float>(SceneNumber::linear(c)); };
    return {decode(colour.r), decode(colour.g), decode(colour.b)};
}

} // namespace tessaly::ScenePictureMaking
