#include "Platform/Graphics/Codecs/CodecSupport.hpp"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tessaly::platform::codecs {

namespace {

template <auto Release> struct Releaser {
    template <typename T> void operator()(T* object) const { Release(object); }
};
using Context = std::unique_ptr<heif_context, Releaser<heif_context_free>>;
using Handle = std::unique_ptr<heif_image_handle, Releaser<heif_image_handle_release>>;
using Image = std::unique_ptr<heif_image, Releaser<heif_image_release>>;
using Encoder = std::unique_ptr<heif_encoder, Releaser<heif_encoder_release>>;
using DecodingOptions = std::unique_ptr<heif_decoding_options, Releaser<heif_decoding_options_free>>;

void check(heif_error error, ImageError::Case failure) {
    if (error.code != heif_error_Ok)
        throw ImageError(failure, std::string("heic: ") + (error.message ? error.message : "failed"));
}

ColorSpace colorSpaceOf(const heif_image_handle* handle) {
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
            return ColorSpace::sRGB;
        const bool p3 = nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1;
        heif_nclx_color_profile_free(nclx);
        return p3 ? ColorSpace::displayP3 : ColorSpace::sRGB;
    }
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
        if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
            return ColorSpace::sRGB;
        return colorSpaceOfIccProfile(profile);
    }
    default:
        return ColorSpace::sRGB;
    }
}

heif_error appendBytes(heif_context*, const void* data, size_t size, void* userData) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(userData);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// libheif wants to be initialised once per process before use (it loads its codecs then).
void initialiseOnce() {
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;
}

} // namespace

DecodedImage decodeHeic(std::span<const std::uint8_t> bytes, std::int64_t pixelBudget) {
    initialiseOnce();
    Context context(heif_context_alloc());
    heif_context_set_maximum_image_size_limit(context.get(), kMaxImageSide);
    check(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(),
                                                     nullptr),
          ImageError::Case::corruptData);
    heif_image_handle* rawHandle = nullptr;
    check(heif_context_get_primary_image_handle(context.get(), &rawHandle),
          ImageError::Case::corruptData);
    Handle handle(rawHandle);
    checkImageSize(heif_image_handle_get_width(handle.get()),
                   heif_image_handle_get_height(handle.get()), pixelBudget);

    // The container's rotation and mirroring are applied here (and win over any EXIF tag).
    heif_image* rawImage = nullptr;
    check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            heif_chroma_interleaved_RGBA, nullptr),
          ImageError::Case::corruptData);
    Image image(rawImage);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    checkImageSize(width, height, pixelBudget);
    int stride = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved,
                                                               &stride);
    if (!pixels) throw ImageError(ImageError::Case::corruptData, "heic: no pixels");

    const AlphaMode alpha = heif_image_handle_is_premultiplied_alpha(handle.get())
                                ? AlphaMode::premultiplied
                                : AlphaMode::straight;
    DecodedImage decoded{Bitmap(width, height, {PixelLayout::rgba, alpha, colorSpaceOf(handle.get())})};
    for (int y = 0; y < height; ++y)
        std::memcpy(decoded.bitmap.row(y).data(), pixels + std::size_t(y) * stride,
                    std::size_t(width) * 4);
    return decoded;
}

std::vector<std::uint8_t> encodeHeic(const Bitmap& rgba, double quality) {
    initialiseOnce();
    Context context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder),
          ImageError::Case::encodingFailed);
    Encoder encoder(rawEncoder);
    check(heif_encoder_set_lossy_quality(encoder.get(),
                                         int(std::lround(std::clamp(quality, 0.0, 1.0) * 100))),
          ImageError::Case::encodingFailed);

    bool opaque = true;
    for (int y = 0; y < rgba.height() && opaque; ++y) {
        const auto row = rgba.row(y);
        for (std::size_t i = 3; i < row.size(); i += 4)
            if (row[i] != 255) opaque = false;
    }
    heif_image* rawImage = nullptr;
    check(heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB,
                            opaque ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RGBA,
                            &rawImage),
          ImageError::Case::encodingFailed);
    Image image(rawImage);
    check(heif_image_add_plane(image.get(), heif_channel_interleaved, rgba.width(), rgba.height(), 8),
          ImageError::Case::encodingFailed);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < rgba.height(); ++y) {
        const auto row = rgba.row(y);
        std::uint8_t* out = plane + std::size_t(y) * stride;
        if (!opaque) {
            std::memcpy(out, row.data(), row.size());
            continue;
        }
        for (int x = 0; x < rgba.width(); ++x) std::memcpy(out + x * 3, row.data() + x * 4, 3);
    }
    check(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr),
          ImageError::Case::encodingFailed);
    std::vector<std::uint8_t> out;
    heif_writer writer{1, appendBytes};
    check(heif_context_write(context.get(), &writer, &out), ImageError::Case::encodingFailed);
    return out;
}

} // namespace tessaly::platform::codecs
