#include "TessalyApp/Sky/LiveSkyView.hpp"

#include "Platform/UI/ViewContext.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/Settings/LayerTreeSurface.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyEngine/Sky/SkyView.hpp"

#include <optional>

namespace tessaly {

using namespace platform;

namespace {

class SkySurface final : public LayerTreeSurface {
public:
    explicit SkySurface(PreviewHost host) : LayerTreeSurface(std::move(host)) {}

    void make() override {
        if (mSky || !host().server) return;
        mSky = SkyView::make({}, LiveSkyView::kSeed, host().server->animationContext());
        mSky->setMeteorInterval(MeteorSchedule::Interval{14, 32});
        mSky->setPausesWhenOccluded(true);
        // The window that will show the sky, known before its first picture: that picture is
        // then a quick one, sharpened a moment later, rather than a sharp one made while the
        // page first draws (as for a sky outside any window).
        if (const auto window = host().window ? host().window() : nullptr) mSky->setWindow(window);
        if (mShown) mSky->show(mShown->date, mShown->coordinate, 0);
    }

    void dismantle() override {
        if (mSky) mSky->setMotion(false);
        LayerTreeSurface::dismantle();
    }

    // Shows the model's moment; the same moment again changes nothing.
    void show(double date, SkyCoordinate coordinate, double transition) {
        const SkyView::State state{date, coordinate};
        if (mShown == state) return;
        mShown = state;
        if (mSky) mSky->show(date, coordinate, transition);
        invalidate();
    }

    const std::shared_ptr<SkyView>& sky() const { return mSky; }

protected:
    std::shared_ptr<Layer> rootLayer() const override { return mSky ? mSky->layer() : nullptr; }

    bool changedSinceLastPicture() override {
        if (!mSky) return false;
        const std::size_t now = fingerprint(*mSky->layer());
        const bool changed = now != mFingerprint;
        mFingerprint = now;
        return changed;
    }

    void resized(Size points) override {
        if (mSky) mSky->setFrame({0, 0, points.width, points.height});
    }

    // Stars twinkle 20 times a second; nothing in the sky moves faster.
    std::optional<double> framesPerSecond() const override { return 1 / SkyView::twinkleInterval; }

    void windowChanged(const std::shared_ptr<Window>& window) override {
        if (mSky) mSky->setWindow(window);
    }

private:
    std::shared_ptr<SkyView> mSky;
    std::optional<SkyView::State> mShown;
    std::size_t mFingerprint = 0;
};

struct SkySurfaceBox {
    std::shared_ptr<SkySurface> surface;
};

} // namespace

AnyView LiveSkyView::body(ViewContext& cx) const {
    cx.observe(*model);
    const auto box = cx.state<std::shared_ptr<SkySurfaceBox>>(std::make_shared<SkySurfaceBox>());
    auto& surface = box.get()->surface;
    if (!surface) {
        surface = std::make_shared<SkySurface>(host);
    }
    surface->refreshWindow();
    surface->show(model->shownDate(), model->coordinate(), model->transition());
    return HostedLayerTree{surface};
}

} // namespace tessaly
