#include "TessalyApp/Settings/WeatherPreviewStill.hpp"

#include "Platform/UI/Environment.hpp"
#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Settings/MockDesktopStandIn.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Overlay/WeatherPreviewView.hpp"

#include <cmath>

namespace tessaly {

using namespace platform;

namespace {

constexpr float kStep = 1.0f / 30;

// The picture of one drawing of the page, made once per size the layout offers.
struct Still {
    Size size;
    std::shared_ptr<const Bitmap> picture;
};

} // namespace

AnyView WeatherPreviewStill::body(ViewContext& cx) const {
    cx.observe(settings);
    if (!server) return MockDesktopStandIn{};
    const double scale = cx.environment().displayScale;
    // Shared by the copies of the closure, and new with each build, so changed settings never meet
    // an old picture.
    auto still = std::make_shared<Still>();
    const auto draw = [this, scale, still](Size size) -> std::shared_ptr<const Bitmap> {
        // One size is remembered, and a different one replaces it. A failed rendering leaves no
        // picture, so the next request tries again.
        if (still->picture && still->size == size) return still->picture;
        const auto view = WeatherPreviewView::make(size, server);
        settings.apply(*view);
        view->setWallpaper(wallpaper);
        if (dockIcons) view->setDockIcons(dockIcons());
        // Rounding guards the step count: two seconds at 1/30 is 60 steps, but a quotient just
        // under 60 would be truncated to 59.
        for (int i = 0; i < int(std::lround(kSeconds / kStep)); ++i) view->scene().step(kStep);
        auto picture = view->renderImage(scale);
        still->size = size;
        still->picture = picture ? std::make_shared<const Bitmap>(std::move(*picture)) : nullptr;
        return still->picture;
    };
    return GeometryReader([draw](Size size) -> AnyView {
        const auto picture = draw(size);
        if (!picture) return MockDesktopStandIn{};
        return platform::Image(picture).resizable().frame({.width = size.width, .height = size.height});
    });
}

} // namespace tessaly
