// The view writer of the documentation pictures and the error every renderer throws.
#include "TessalyApp/Snapshots/SettingsSnapshot.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/ViewHost.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaly::SettingsSnapshot {

namespace {

// Every picture is drawn at twice its size in points.
constexpr double kScale = 2;
// Long enough for every transition a staged state starts (dialogs, panels) to have ended.
constexpr double kSettleSeconds = 3;

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// A picture whose every pixel holds the same value shows nothing.
bool isBlank(const platform::Bitmap& picture) {
    if (picture.isEmpty()) return true;
    const auto first = picture.row(0);
    const std::size_t pixelBytes = 4;
    for (int y = 0; y < picture.height(); ++y) {
        const auto row = picture.row(y);
        for (std::size_t x = 0; x + pixelBytes <= std::size_t(picture.width()) * pixelBytes; x += pixelBytes)
            if (std::memcmp(row.data() + x, first.data(), pixelBytes) != 0) return false;
    }
    return true;
}

} // namespace

SnapshotError::SnapshotError(Case which, const std::string& text) : std::runtime_error(text), which(which) {}

SnapshotError SnapshotError::renderFailed(std::string path) {
    SnapshotError error(Case::renderFailed, "renderFailed(\"" + path + "\")");
    error.path = std::move(path);
    return error;
}

SnapshotError SnapshotError::noDefaults() { return {Case::noDefaults, "noDefaults"}; }

SnapshotError SnapshotError::missing(std::vector<std::string> names) {
    SnapshotError error(Case::missing, "not drawn: " + joined(names));
    error.names = std::move(names);
    return error;
}

platform::Bitmap draw(const platform::AnyView& view, bool dark, const Staging& staging) {
    platform::Environment environment;
    environment.appearance = dark ? platform::ColorScheme::dark : platform::ColorScheme::light;
    environment.displayScale = kScale;
    environment.isOffscreen = true;
    // The tree runs on a clock of its own, moved only to let staged transitions finish.
    platform::MainLoop still(platform::MainLoop::ClockKind::manual);
    platform::ViewHost host(view, environment, still);
    host.setSize(host.sizeThatFits(platform::ProposedSize::unspecified()));
    // What the tree does on appearing (a page taking a requested filter, a staged dialog) and
    // the transitions that starts have settled before the picture is taken.
    host.update();
    if (staging) staging();
    host.update();
    still.advance(kSettleSeconds);
    host.update();
    host.setSize(host.sizeThatFits(platform::ProposedSize::unspecified()));
    const auto size = host.size();
    platform::Bitmap picture(int(std::ceil(size.width * kScale)), int(std::ceil(size.height * kScale)));
    if (picture.isEmpty()) return picture;
    platform::Canvas canvas(picture);
    canvas.scale(kScale, kScale);
    host.draw(canvas);
    return picture;
}

std::string writePicture(const platform::Bitmap& picture, const std::string& path) {
    if (isBlank(picture)) throw SnapshotError::renderFailed(path);
    try {
        platform::writeImageFile(path, picture, platform::ImageFormat::png);
    } catch (const platform::ImageError& error) {
        if (error.which == platform::ImageError::Case::encodingFailed) throw SnapshotError::renderFailed(path);
        throw;
    }
    return path;
}

std::string write(const platform::AnyView& view, const std::string& path, bool dark, const Staging& staging) {
    return writePicture(draw(view, dark, staging), path);
}

} // namespace tessaly::SettingsSnapshot
