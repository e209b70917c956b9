#include "Platform/Graphics/SvgImage.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <memory>

namespace tessaly::platform {

std::optional<Bitmap> renderSvgFile(const std::filesystem::path& path, int width, int height) {
    if (width < 1 || height < 1) return std::nullopt;
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, void (*)(gpointer)> handle(rsvg_handle_new_from_file(path.c_str(), &error),
                                                           g_object_unref);
    if (!handle) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    Bitmap bitmap(width, height);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(bitmap.bytes().data(), CAIRO_FORMAT_ARGB32, width,
                                                                   height, int(bitmap.bytesPerRow()));
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    const bool drawn = rsvg_handle_render_document(handle.get(), cr, &viewport, &error);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (error) g_error_free(error);
    if (!drawn) return std::nullopt;
    return bitmap;
}

} // namespace tessaly::platform
