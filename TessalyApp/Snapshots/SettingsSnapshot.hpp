#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly::platform {
class Bitmap;
}

namespace tessaly {

struct SnapshotDesk;

// The documentation pictures: the view writer every renderer draws with, the error they throw,
// and the full set of the "--snapshot" mode.
namespace SettingsSnapshot {

// Why a documentation run stopped.
struct SnapshotError : std::runtime_error {
    enum class Case {
        renderFailed, // `path`'s picture could not be drawn or encoded
        noDefaults,   // a renderer could not set up its sample data
        missing,      // pictures of the mode's list that no renderer drew (`names`)
    };
    Case which;
    std::string path;
    std::vector<std::string> names;

    static SnapshotError renderFailed(std::string path);
    static SnapshotError noDefaults();
    static SnapshotError missing(std::vector<std::string> names);

private:
    SnapshotError(Case which, const std::string& text);
};

// Work done on a picture's tree after its first layout and before it is drawn: a page that opens
// a dialog, a state that the tree sets on itself.
using Staging = std::function<void()>;

// Draws `view` at its own size, at scale 2, with the off-screen flag set and in the dark or light
// look, and writes it as a PNG file to `path` (atomically: a temporary file beside it, then
// renamed). Returns `path`. Throws renderFailed(path) when the tree draws nothing, or the file
// system's error.
std::string write(const platform::AnyView& view, const std::string& path, bool dark, const Staging& staging = {});

// The picture of `view` the writer would write.
platform::Bitmap draw(const platform::AnyView& view, bool dark, const Staging& staging = {});

// Writes a drawn picture as a PNG file (atomically). A picture with no pixels, or whose pixels
// are all one value, is no picture: renderFailed(path).
std::string writePicture(const platform::Bitmap& picture, const std::string& path);

// The full documentation set: every settings page and staged state, the compositions, the
// menu-bar icon, then the weather effects, the sky, the update window and the tour. `desk` holds
// the models the pages are made from (a scratch defaults domain of its own).
std::vector<std::string> render(const std::string& folder, SnapshotDesk& desk);

// The file names of the full set in order ("large/..." for the large pictures), with or without
// the pictures of a selected wallpaper.
std::vector<std::string> names(bool hasSelected);

} // namespace SettingsSnapshot

} // namespace tessaly
