#include "Platform/Graphics/SvgImage.hpp"

#include "Platform/Foundation/RuntimeLibraries.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <memory>

namespace tessaly::platform {

namespace {

// librsvg is not linked to the program but opened when a first SVG is drawn: with the XML and
// pixbuf libraries it brings it has over 40 000 relocations, which every start would pay, and
// only some desktops' icons are SVG files. GLib's own functions are linked (through Pango).
struct Rsvg {
    decltype(&::rsvg_handle_new_from_file) newFromFile = nullptr;
    decltype(&::rsvg_handle_render_document) renderDocument = nullptr;
};

// The library's functions; none when it cannot be opened (no SVG is drawn then).
const Rsvg* rsvg() {
    static const std::optional<Rsvg> loaded = []() -> std::optional<Rsvg> {
        RuntimeLibraries library{"librsvg-2.so.2"};
        Rsvg functions;
        library.bind("rsvg_handle_new_from_file", functions.newFromFile);
        library.bind("rsvg_handle_render_document", functions.renderDocument);
        if (!library.failure().empty()) return std::nullopt;
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

} // namespace

std::optional<Bitmap> renderSvgFile(const std::filesystem::path& path, int width, int height) {
    if (width < 1 || height < 1) return std::nullopt;
    const Rsvg* library = rsvg();
    if (!library) return std::nullopt;
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, void (*)(gpointer)> handle(library->newFromFile(path.c_str(), &error),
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
    const bool drawn = library->renderDocument(handle.get(), cr, &viewport, &error);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (error) g_error_free(error);
    if (!drawn) return std::nullopt;
    return bitmap;
}

} // namespace tessaly::platform
