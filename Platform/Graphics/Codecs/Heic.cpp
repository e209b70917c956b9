/*
 * Decodes HEIF pictures into RGBA bitmaps and encodes RGBA bitmaps as HEVC-coded HEIF, through a
 * libheif opened at run time. Both directions first call initialiseOnce(), which fills the
 * function pointers and then starts the library; no other libheif call may come earlier, since the
 * pointers are null until then. Decoding goes from a cost check on the raw bytes through context,
 * image handle and decoded image to a row-by-row copy; encoding runs from bitmap through image and
 * encoder to a byte vector. libheif objects are held in unique_ptrs, so a thrown ImageError
 * releases them.
 */
#include "Platform/Graphics/Codecs/CodecSupport.hpp"

#include "Platform/Graphics/Codecs/HeifDecodingCost.hpp"

#include "Platform/Foundation/RuntimeLibraries.hpp"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace tessaly::platform::codecs {

namespace {

// libheif is not linked to the program but opened with the first HEIF picture read or written:
// with the HEVC and AV1 codec libraries it loads (x265, libde265, dav1d, aom) it added thousands
// of relocations and tens of megabytes of mappings to every start, and most runs read no HEIF.
// Each function used here is a pointer under libheif's own name, which the calls below go
// through.
decltype(&::heif_context_alloc) heif_context_alloc = nullptr;
// The type comes from libheif's own declaration, so a call that does not fit the header fails to
// compile. Inside this namespace the plain name finds the variable before the global function, and
// because it is a variable, argument-dependent lookup does not bring the function back.
decltype(&::heif_context_encode_image) heif_context_encode_image = nullptr;
decltype(&::heif_context_free) heif_context_free = nullptr;
decltype(&::heif_context_get_encoder_for_format) heif_context_get_encoder_for_format = nullptr;
decltype(&::heif_context_get_primary_image_handle) heif_context_get_primary_image_handle = nullptr;
decltype(&::heif_context_read_from_memory_without_copy) heif_context_read_from_memory_without_copy = nullptr;
decltype(&::heif_context_set_maximum_image_size_limit) heif_context_set_maximum_image_size_limit = nullptr;
decltype(&::heif_context_write) heif_context_write = nullptr;
decltype(&::heif_decode_image) heif_decode_image = nullptr;
decltype(&::heif_encoder_release) heif_encoder_release = nullptr;
decltype(&::heif_encoder_set_lossy_quality) heif_encoder_set_lossy_quality = nullptr;
decltype(&::heif_image_add_plane) heif_image_add_plane = nullptr;
decltype(&::heif_image_create) heif_image_create = nullptr;
decltype(&::heif_image_get_height) heif_image_get_height = nullptr;
decltype(&::heif_image_get_plane) heif_image_get_plane = nullptr;
decltype(&::heif_image_get_plane_readonly) heif_image_get_plane_readonly = nullptr;
decltype(&::heif_image_get_width) heif_image_get_width = nullptr;
decltype(&::heif_image_handle_get_color_profile_type) heif_image_handle_get_color_profile_type = nullptr;
decltype(&::heif_image_handle_get_height) heif_image_handle_get_height = nullptr;
decltype(&::heif_image_handle_get_nclx_color_profile) heif_image_handle_get_nclx_color_profile = nullptr;
decltype(&::heif_image_handle_get_raw_color_profile) heif_image_handle_get_raw_color_profile = nullptr;
decltype(&::heif_image_handle_get_raw_color_profile_size) heif_image_handle_get_raw_color_profile_size = nullptr;
decltype(&::heif_image_handle_get_width) heif_image_handle_get_width = nullptr;
decltype(&::heif_image_handle_is_premultiplied_alpha) heif_image_handle_is_premultiplied_alpha = nullptr;
decltype(&::heif_image_handle_release) heif_image_handle_release = nullptr;
decltype(&::heif_image_release) heif_image_release = nullptr;
decltype(&::heif_init) heif_init = nullptr;
decltype(&::heif_nclx_color_profile_free) heif_nclx_color_profile_free = nullptr;

// Opens the library and fills the pointers once per process (any thread); empty when every
// function was found, else why not.
const std::string& loadFailure() {
    // Initialising a function-local static is thread-safe: a second thread arriving here waits
    // until the lambda has returned, and so never sees half-filled pointers. The result is kept,
    // so a failed load is not tried again.
    static const std::string failure = [] {
        // This object ends with the lambda while the pointers stay in use for the rest of the
        // process, so its destruction must leave the library open.
        RuntimeLibraries library{"libheif.so.1"};
        // A libheif function newly used in this file needs both a pointer above and a bind here;
        // with the pointer alone, the call would go through null.
        library.bind("heif_context_alloc", heif_context_alloc);
        library.bind("heif_context_encode_image", heif_context_encode_image);
        library.bind("heif_context_free", heif_context_free);
        library.bind("heif_context_get_encoder_for_format", heif_context_get_encoder_for_format);
        library.bind("heif_context_get_primary_image_handle", heif_context_get_primary_image_handle);
        library.bind("heif_context_read_from_memory_without_copy", heif_context_read_from_memory_without_copy);
        library.bind("heif_context_set_maximum_image_size_limit", heif_context_set_maximum_image_size_limit);
        library.bind("heif_context_write", heif_context_write);
        library.bind("heif_decode_image", heif_decode_image);
        library.bind("heif_encoder_release", heif_encoder_release);
        library.bind("heif_encoder_set_lossy_quality", heif_encoder_set_lossy_quality);
        library.bind("heif_image_add_plane", heif_image_add_plane);
        library.bind("heif_image_create", heif_image_create);
        library.bind("heif_image_get_height", heif_image_get_height);
        library.bind("heif_image_get_plane", heif_image_get_plane);
        library.bind("heif_image_get_plane_readonly", heif_image_get_plane_readonly);
        library.bind("heif_image_get_width", heif_image_get_width);
        library.bind("heif_image_handle_get_color_profile_type", heif_image_handle_get_color_profile_type);
        library.bind("heif_image_handle_get_height", heif_image_handle_get_height);
        library.bind("heif_image_handle_get_nclx_color_profile", heif_image_handle_get_nclx_color_profile);
        library.bind("heif_image_handle_get_raw_color_profile", heif_image_handle_get_raw_color_profile);
        library.bind("heif_image_handle_get_raw_color_profile_size", heif_image_handle_get_raw_color_profile_size);
        library.bind("heif_image_handle_get_width", heif_image_handle_get_width);
        library.bind("heif_image_handle_is_premultiplied_alpha", heif_image_handle_is_premultiplied_alpha);
        library.bind("heif_image_handle_release", heif_image_handle_release);
        library.bind("heif_image_release", heif_image_release);
        library.bind("heif_init", heif_init);
        library.bind("heif_nclx_color_profile_free", heif_nclx_color_profile_free);
        return library.failure();
    }();
    return failure;
}

// Deleter for libheif objects. The template parameter is a reference to the pointer variable, not
// its value, so the function is looked up when an object is released, by which time loading has
// filled it in. It holds no state, and unique_ptr does not call it for null.
template <auto& Release> struct Releaser {
    template <typename T> void operator()(T* object) const { Release(object); }
};
using Context = std::unique_ptr<heif_context, Releaser<heif_context_free>>;
using Handle = std::unique_ptr<heif_image_handle, Releaser<heif_image_handle_release>>;
using Image = std::unique_ptr<heif_image, Releaser<heif_image_release>>;
using Encoder = std::unique_ptr<heif_encoder, Releaser<heif_encoder_release>>;

// Turns a libheif error into an ImageError of the case the caller picks, as the same library error
// can mean damaged input when reading and a failed encoding when writing. A null message is
// replaced, since building a string from null is undefined.
void check(heif_error error, ImageError::Case failure) {
    if (error.code != heif_error_Ok)
        throw ImageError(failure, std::string("heic: ") + (error.message ? error.message : "failed"));
}

// Chooses between the colour spaces known here without ever failing the picture: a profile that
// cannot be fetched counts as sRGB, as does a picture without one. An nclx profile is judged by
// its primaries alone; its transfer function and matrix play no part.
ColorSpace colorSpaceOf(const heif_image_handle* handle) {
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
            return ColorSpace::sRGB;
        // The answer is taken before the profile is freed on the next line, because nclx is owned
        // by this function and unusable afterwards.
        const bool p3 = nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1;
        heif_nclx_color_profile_free(nclx);
        return p3 ? ColorSpace::displayP3 : ColorSpace::sRGB;
    }
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        // libheif writes the whole profile into the buffer without being told its length, so the
        // vector must have the reported size beforehand.
        std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
        if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
            return ColorSpace::sRGB;
        return colorSpaceOfIccProfile(profile);
    }
    default:
        return ColorSpace::sRGB;
    }
}

// Write callback for heif_context_write(). userData is the vector encodeHeic() passes along with
// the writer; appending keeps the output right even if it arrives in several pieces.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* userData) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(userData);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// libheif is loaded, and initialised once per process before use (it loads its codecs then);
// a library that cannot be loaded fails the call with `failure`.
void initialiseOnce(ImageError::Case failure) {
    // The load result is shared by the process, but the error case is the caller's: the same
    // missing library is an unsupported format to decodeHeic() and a failed encoding to
    // encodeHeic().
    if (!loadFailure().empty())
        throw ImageError(failure, "heic: the HEIF library could not be loaded: " + loadFailure());
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;
}

} // namespace

// Decodes the primary image only. The size is tested against pixelBudget at three stages: the
// coded data before libheif is touched, the size the handle reports before decoding, and the size
// of the decoded image before the bitmap is allocated.
DecodedImage decodeHeic(std::span<const std::uint8_t> bytes, std::int64_t pixelBudget) {
    // The decoder allocates and works for what the coded data declares, whatever the container
    // says the picture is: what it would go through is checked first.
    checkHeifDecodingCost(bytes, pixelBudget);
    initialiseOnce(ImageError::Case::unsupportedFormat);
    // Declared before the handle and image, so it is destroyed after them.
    Context context(heif_context_alloc());
    // Has to be set before the file is read, so that the limit holds during parsing too.
    heif_context_set_maximum_image_size_limit(context.get(), kMaxImageSide);
    // The context keeps pointing into `bytes` instead of copying them, so the caller's buffer must
    // stay alive and unchanged until decoding is done.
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
    // Whatever the coded format, libheif is asked for 8-bit interleaved RGBA, which is what lets
    // the copy below count on four bytes a pixel.
    check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            heif_chroma_interleaved_RGBA, nullptr),
          ImageError::Case::corruptData);
    Image image(rawImage);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    // Measured again because the bitmap is sized from the decoded image, and a rotation, for one,
    // swaps the sides the file stores.
    checkImageSize(width, height, pixelBudget);
    int stride = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved,
                                                               &stride);
    if (!pixels) throw ImageError(ImageError::Case::corruptData, "heic: no pixels");

    // The pixels are passed on as they are; alpha mode and colour space are recorded with the
    // bitmap instead of being converted.
    const AlphaMode alpha = heif_image_handle_is_premultiplied_alpha(handle.get())
                                ? AlphaMode::premultiplied
                                : AlphaMode::straight;
    DecodedImage decoded{Bitmap(width, height, {PixelLayout::rgba, alpha, colorSpaceOf(handle.get())})};
    // Rows are copied singly because stride may exceed width * 4: at a width of 10, 40 bytes are
    // copied even if libheif's rows lie 64 apart.
    for (int y = 0; y < height; ++y)
        std::memcpy(decoded.bitmap.row(y).data(), pixels + std::size_t(y) * stride,
                    std::size_t(width) * 4);
    return decoded;
}

// Expects four bytes a pixel with alpha last. Pixels that are all opaque are stored as RGB, so
// that no alpha picture has to be coded.
std::vector<std::uint8_t> encodeHeic(const Bitmap& rgba, double quality) {
    initialiseOnce(ImageError::Case::encodingFailed);
    Context context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder),
          ImageError::Case::encodingFailed);
    Encoder encoder(rawEncoder);
    // libheif takes a whole number from 0 to 100: 0.8 becomes 80, and 1.7 is clamped and becomes
    // 100.
    check(heif_encoder_set_lossy_quality(encoder.get(),
                                         int(std::lround(std::clamp(quality, 0.0, 1.0) * 100))),
          ImageError::Case::encodingFailed);

    bool opaque = true;
    for (int y = 0; y < rgba.height() && opaque; ++y) {
        const auto row = rgba.row(y);
        // Alpha sits at bytes 3, 7, 11 and so on. The row is finished after a hit, then the outer
        // condition ends the scan.
        for (std::size_t i = 3; i < row.size(); i += 4)
            if (row[i] != 255) opaque = false;
    }
    heif_image* rawImage = nullptr;
    check(heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB,
                            opaque ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RGBA,
                            &rawImage),
          ImageError::Case::encodingFailed);
    Image image(rawImage);
    // Creating the image allocates no pixels; the plane must be added before its address can be
    // asked for.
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
        // Drops the alpha byte: pixel 2 is read from byte 8 and written to byte 6.
        for (int x = 0; x < rgba.width(); ++x) std::memcpy(out + x * 3, row.data() + x * 4, 3);
    }
    check(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr),
          ImageError::Case::encodingFailed);
    std::vector<std::uint8_t> out;
    // The 1 is the version of libheif's writer interface, the one with just a write callback.
    heif_writer writer{1, appendBytes};
    check(heif_context_write(context.get(), &writer, &out), ImageError::Case::encodingFailed);
    return out;
}

} // namespace tessaly::platform::codecs
