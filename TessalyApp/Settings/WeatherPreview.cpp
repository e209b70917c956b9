/*
 * Hosts the engine's weather preview in the view tree and feeds it settings, desktop choices and
 * pointer input. The surface, kept in view state, owns the engine view and answers the host's
 * questions about size, window, pausing and whether a new picture is needed. Each build reuses
 * that surface and writes the current values into its view. Without a server there is no engine
 * view, and every path has to cope with a null one.
 */
#include "TessalyApp/Settings/WeatherPreview.hpp"

#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "TessalyApp/Settings/LayerTreeSurface.hpp"
#include "TessalyApp/SettingsModels/PreviewModel.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyEngine/Overlay/WeatherPreviewView.hpp"

namespace tessaly {

using namespace platform;

namespace {

class PreviewSurface final : public LayerTreeSurface {
public:
    explicit PreviewSurface(PreviewHost host) : LayerTreeSurface(std::move(host)) {
        // Made with an empty size; `resized` supplies the real one. It is the sole place the view
        // is set, so a surface made without a server stays without a view.
        if (this->host().server) mView = WeatherPreviewView::make({}, this->host().server);
    }

    const std::shared_ptr<WeatherPreviewView>& view() const { return mView; }

    // Remembers the user's choice apart from the surface's own pause, so that either can change
    // without losing the other.
    void setUserPaused(bool paused) {
        mUserPaused = paused;
        applyPause();
    }

    void dismantle() override {
        // The view lets go of its window before the base class takes the surface apart.
        if (mView) mView->setWindow(nullptr);
        LayerTreeSurface::dismantle();
    }

protected:
    std::shared_ptr<Layer> rootLayer() const override { return mView ? mView->layer() : nullptr; }

    // The weather moves on every frame the preview draws; the sample desktop changes when the
    // window is dragged.
    bool changedSinceLastPicture() override {
        if (!mView) return false;
        const bool running = mView->link() && !mView->link()->isPaused();
        // The fingerprint is taken even while the weather runs, so the stored value stays current.
        // On the first check after a pause, unchanged layers then compare equal and no extra
        // picture is made.
        const std::size_t now = fingerprint(*mView->layer());
        const bool changed = running || now != mFingerprint;
        mFingerprint = now;
        return changed;
    }

    void resized(Size points) override {
        if (mView) mView->setSize(points);
    }

    void windowChanged(const std::shared_ptr<Window>& window) override {
        if (mView) mView->setWindow(window);
    }

    void pausedChanged(bool) override { applyPause(); }

    // The weather draws at its frame-rate cap (30 fps by default): looking more often finds
    // nothing new.
    std::optional<double> framesPerSecond() const override {
        // An empty result means there is no cap to report, either because the view is missing or
        // because it has none set.
        if (!mView) return std::nullopt;
        if (const auto cap = mView->frameRateCap()) return double(*cap);
        return std::nullopt;
    }

    // Where the weather is drawn on the CPU over the sample desktop, that picture is the whole
    // preview: shown as it is, not drawn again with the layers under it.
    std::shared_ptr<const Bitmap> wholePicture() const override {
        return mView ? mView->wholePicture() : nullptr;
    }

private:
    // The two pauses are combined with "or". If the user has paused and the surface then resumes,
    // the result is true || false, so the weather stays paused until the user resumes it too.
    void applyPause() {
        if (mView) mView->setPaused(mUserPaused || isPaused());
    }

    std::shared_ptr<WeatherPreviewView> mView;
    bool mUserPaused = false;
    std::size_t mFingerprint = 0;
};

struct PreviewSurfaceBox {
    std::shared_ptr<PreviewSurface> surface;
};

} // namespace

AnyView WeatherPreview::body(ViewContext& cx) const {
    cx.observe(settings);
    const auto box = cx.state<std::shared_ptr<PreviewSurfaceBox>>(std::make_shared<PreviewSurfaceBox>());
    const auto pressed = cx.gestureState<bool>(false);
    auto& surface = box.get()->surface;
    // The surface is made on the first build and reused later, so the running weather survives
    // changes to the settings.
    if (!surface) {
        surface = std::make_shared<PreviewSurface>(host);
        if (const auto& view = surface->view()) {
            // The handler holds the sound centre weakly, so the preview does not keep it alive.
            // With no centre, or one already gone, `lock` gives null and the strike is silent.
            std::weak_ptr<SoundCenter> sound = center;
            view->setOnStrike([sound](const StrikeEvent& strike) {
                if (const auto centre = sound.lock()) centre->strike(strike);
            });
        }
    }
    surface->refreshWindow();
    const auto view = surface->view();
    if (!view) return HostedLayerTree{surface};
    // Repeated on every build, so the model polls the view that is actually shown.
    if (model) model->setView(view);

    settings.apply(*view);
    surface->setUserPaused(paused);
    view->setWallpaper(wallpaper);
    view->setShowsSampleWindow(showsSampleWindow);
    if (showsDesktopChrome && dockIcons) {
        // Observed before the list is read, so an announcement of new icons leads to another build
        // that asks for them again.
        if (dockIconChanges) cx.observe(*dockIconChanges);
        view->setDockIcons(dockIcons());
    }
    view->setShowsDesktopChrome(showsDesktopChrome);
    view->setShowsDesktop(showsDesktop);

    // The pointer drags the sample window and rolls snowballs, as over the engine's own window.
    std::weak_ptr<WeatherPreviewView> weak = view;
    MainLoop* loop = &cx.node().host().loop();
    return AnyView(HostedLayerTree{surface})
        .onDrag({.minimumDistance = 0},
                [weak, loop, pressed](const DragValue& value) {
                    const auto preview = weak.lock();
                    if (!preview) return;
                    // The first change of a gesture sends the press at its start point and then
                    // falls through to the drag. A pointer that has already moved from (10, 10) to
                    // (14, 10) gives a press at the first point and a drag to the second.
                    if (!pressed.get()) {
                        pressed.set(true);
                        preview->mouseDown(value.startLocation, loop->now());
                    }
                    preview->mouseDragged(value.location, loop->now());
                },
                [weak, loop](const DragValue& value) {
                    if (const auto preview = weak.lock()) preview->mouseUp(value.location, loop->now());
                })
        .onContinuousHover([weak](const HoverPhase& phase) {
            const auto preview = weak.lock();
            if (preview && phase.kind == HoverPhaseKind::active) preview->mouseMoved(phase.location);
        })
        .accessibilityElement(AccessibilityGrouping::ignore)
        .accessibilityLabel(std::string(WeatherPreviewView::accessibilityLabel))
        .accessibilityAddTraits(AccessibilityTraits::image);
}

} // namespace tessaly
