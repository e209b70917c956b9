/*
 * Polls a weakly held preview on a repeating main-loop timer and publishes its numbers when they
 * differ from the last ones.
 */
#include "TessalyApp/SettingsModels/PreviewModel.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "TessalyEngine/Overlay/WeatherPreviewView.hpp"

#include <cmath>

namespace tessaly {

std::shared_ptr<PreviewModel> PreviewModel::make(platform::MainLoop& loop) {
    return std::make_shared<PreviewModel>(loop);
}

PreviewModel::PreviewModel(platform::MainLoop& loop) : mLoop(loop) {}

// A model let go while polling stops its timer: nobody would read it again.
PreviewModel::~PreviewModel() {
    if (mTimer) mTimer->invalidate();
}

void PreviewModel::start() {
    if (mTimer) return;
    // The timer holds the model weakly, so polling doesn't keep it alive. This needs a model owned
    // by a shared_ptr, as make() gives.
    std::weak_ptr<PreviewModel> weak = weak_from_this();
    mTimer = mLoop.scheduleTimer(kPollInterval, true, [weak](platform::Timer&) {
        if (const auto self = weak.lock()) self->poll();
    });
}

void PreviewModel::stop() {
    if (mTimer) mTimer->invalidate();
    mTimer.reset();
}

void PreviewModel::poll() {
    const auto view = mView.lock();
    if (!view) return;
    if (const int count = view->particleCount(); mParticles != count) mParticles = count;
    // Rounding comes before the comparison: 59.6 and 60.3 both give 60, so such jitter publishes
    // nothing.
    if (const double rate = std::round(view->framesPerSecond()); mFramesPerSecond != rate) mFramesPerSecond = rate;
}

} // namespace tessaly
