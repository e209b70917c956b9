/*
 * Builds the weather page as a preview block above the content of the chosen tab. One preview
 * model, kept in view state across builds, links the halves: the preview is handed it to say what
 * to poll, and the deck reads its particle count and frame rate. One paused state works the same
 * way, written through the deck's binding and read by the preview. Off screen, the build swaps in
 * a still picture and fixed numbers, and no polling is started.
 */
#include "TessalyApp/Settings/WeatherPage.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Settings/ControlDeck.hpp"
#include "TessalyApp/Settings/PagePieces.hpp"
#include "TessalyApp/Settings/PresetsDeck.hpp"
#include "TessalyApp/SettingsModels/PreviewModel.hpp"
#include "TessalyApp/Settings/WeatherOptionsPanel.hpp"
#include "TessalyApp/Settings/WeatherPreview.hpp"
#include "TessalyApp/Settings/WeatherPreviewStill.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"

namespace tessaly {

using namespace platform;

namespace {

// The state slot holds this box rather than the model because the initial value passed to
// `cx.state` is evaluated on every build. An empty box is cheap to throw away, while the model is
// made once, when the kept box is found empty.
struct ModelBox {
    std::shared_ptr<PreviewModel> model;
};

// The control deck fed by the preview model: only this part redraws four times a second.
struct PolledDeck {
    WeatherSettings& settings;
    Binding<bool> paused;
    std::shared_ptr<PreviewModel> model;
    bool pinned = false;

    AnyView body(ViewContext& cx) const {
        // Observing the model here, and not in the page's body, keeps each new reading from
        // rebuilding the preview and the options. A pinned deck shows constants, so it has nothing
        // to observe.
        if (!pinned) cx.observe(*model);
        return ControlDeck{.settings = settings,
                           .paused = paused,
                           .particles = pinned ? WeatherPage::kPinnedParticles : model->particles(),
                           .framesPerSecond = pinned ? WeatherPage::kPinnedFramesPerSecond
                                                     : model->framesPerSecond()};
    }
};

// Looks the preset up by its id; when no preset has that id the result is empty and the deck gets
// no pinned preset.
std::optional<WeatherPreset> pinnedPreset() {
    for (const auto& preset : WeatherPreset::all())
        if (preset.id == WeatherPage::kPinnedPreset) return preset;
    return std::nullopt;
}

} // namespace

AnyView WeatherPage::body(ViewContext& cx) const {
    cx.observe(settings);
    const bool offscreen = cx.environment().isOffscreen;
    const auto box = cx.state<std::shared_ptr<ModelBox>>(std::make_shared<ModelBox>());
    // Reduced motion decides just the starting value: with it on, the page opens paused, and the
    // deck's binding can change that afterwards.
    const auto paused = cx.state<bool>(cx.environment().reduceMotion);
    auto& model = box.get()->model;
    if (!model) model = PreviewModel::make(cx.node().host().loop());
    // A shared pointer of its own, so the appear and disappear handlers below can capture the
    // model by value instead of a reference into the box.
    const std::shared_ptr<PreviewModel> preview = model;
    if (!offscreen && pictures) cx.observe(*pictures);
    // The preview's desktop may be the desktop's own picture: read again when it changes.
    if (!offscreen && desktopPicture) DesktopLook::followSystemPicture(cx, {.server = host.server});

    // The still decodes the wallpaper at once, since a single drawing gets no later build to pick
    // it up, and asks for it just when there is a server to draw with. The live preview accepts a
    // late picture, because the page observes `pictures` and builds again.
    const AnyView content =
        offscreen ? AnyView(WeatherPreviewStill{.settings = settings,
                                                .server = host.server,
                                                .wallpaper = host.server && desktopPicture
                                                                 ? desktopPicture(DesktopLook::Decode::now)
                                                                 : nullptr,
                                                .dockIcons = dockIcons})
                  : AnyView(WeatherPreview{.settings = settings,
                                           .paused = paused.get(),
                                           .model = model,
                                           .wallpaper = desktopPicture ? desktopPicture(DesktopLook::Decode::later) : nullptr,
                                           .showsSampleWindow = true,
                                           .showsDesktopChrome = true,
                                           .host = host,
                                           .center = center,
                                           .dockIcons = dockIcons,
                                           .dockIconChanges = dockIconChanges});
    // The order matters: the content is clipped to the rounded shape first, then the border and
    // the badge are laid over the result, so that clip does not cut them.
    const AnyView previewBlock =
        content.frame({.minHeight = displays.previewMinimumHeight(), .maxHeight = kInfinity}).frame(Frame::fillWidth())
            .clipShape(RoundedRectangle(18))
            .overlay(RoundedRectangle(18).strokeBorder(Glass::previewFrame, {.lineWidth = 1}))
            .overlay(previewBadge(L("Drag the sample window \u00B7 the desktop pauses while this is open"), 0.75),
                     Align::topTrailing());

    AnyView tabContent = EmptyView();
    if (tab == WeatherTab::presets) {
        tabContent = PresetsDeck{.settings = settings,
                                 .sound = sound,
                                 .center = center,
                                 .pinned = offscreen ? pinnedPreset() : std::nullopt,
                                 .wallpaper = &wallpaper,
                                 .dockFound = dockFound,
                                 .presets = presets};
    } else {
        // The deck gets the binding of the same paused state whose value the preview was given
        // above, so a change made in the deck reaches the preview on the next build.
        std::vector<AnyView> parts{
            PolledDeck{.settings = settings, .paused = paused.binding(), .model = model, .pinned = offscreen}};
        if (displays.showsBar()) parts.push_back(displays.bar());
        parts.push_back(WeatherOptionsPanel{.settings = settings, .capture = capture});
        tabContent = VStack(HAlign::leading, 14, std::move(parts));
    }

    // The tab's raw value serves as the identity, so it changes exactly when the tab does and a
    // rebuild within one tab keeps it.
    AnyView page = VStack(HAlign::leading, 14,
                          {previewBlock, tabContent.id(std::string(rawValue(tab))).transition(Transition::opacity())});
    if (offscreen) return page;
    return page.onAppear([preview] { preview->start(); }).onDisappear([preview] { preview->stop(); });
}

} // namespace tessaly
