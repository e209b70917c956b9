#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"

#include <memory>

namespace tessaly::platform {
class MainLoop;
class Timer;
} // namespace tessaly::platform

namespace tessaly {

class WeatherPreviewView;

// Reads a weather preview's particle count and frame rate four times a second while its page is
// on screen, and publishes them; unchanged numbers are not published again, so an idle preview
// sends nothing. The preview is held weakly. Main thread only.
class PreviewModel final : public platform::ObservableObject, public std::enable_shared_from_this<PreviewModel> {
public:
    static constexpr double kPollInterval = 0.25;

    static std::shared_ptr<PreviewModel> make(platform::MainLoop& loop);
    explicit PreviewModel(platform::MainLoop& loop); // use make()
    ~PreviewModel();

    int particles() const { return mParticles; }
    double framesPerSecond() const { return mFramesPerSecond; }
    std::shared_ptr<WeatherPreviewView> view() const { return mView.lock(); }
    void setView(const std::shared_ptr<WeatherPreviewView>& view) { mView = view; }
    bool isPolling() const { return static_cast<bool>(mTimer); }

    // Starts the 0.25 s poll (on the main loop, also while controls are dragged); a second call
    // while polling does nothing.
    void start();
    void stop();
    // One poll: the view's count, and its frame rate rounded half away from zero.
    void poll();

private:
    platform::MainLoop& mLoop;
    platform::Published<int> mParticles{*this, 0};
    platform::Published<double> mFramesPerSecond{*this, 0};
    std::weak_ptr<WeatherPreviewView> mView;
    std::shared_ptr<platform::Timer> mTimer;
};

} // namespace tessaly
