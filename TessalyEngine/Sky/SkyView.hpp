#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "TessalyEngine/Sky/MeteorSchedule.hpp"
#include "TessalyEngine/Sky/SkyCoordinate.hpp"
#include "TessalyEngine/Sky/SkyScene.hpp"
#include "TessalyEngine/Sky/StarSheet.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {
class AnimationContext;
class Layer;
class Timer;
class Window;
} // namespace tessaly::platform

namespace tessaly {

struct Meteor;

// The live sky for one moment at one place, built from layers: the sky picture stretched over
// the view, the stars, meteors in flight and the sun disc, bottom to top. It draws nothing itself
// beyond the pictures it hands its layers.
//
// The stars are one layer: a StarSheet picture in which each star is blended at its tier's
// visibility for the sun's elevation, so a thousand stars cost one composite. Twinkling redraws
// only the twinkling stars' pixels, from one repeating main-loop timer. Meteors are short-lived
// gradient layers animated by the layer system.
//
// The host places `layer()` in its layer tree, gives the view its frame (points) and tells it the
// window it is in (setWindow). Every timer and delay runs on the animation context's main loop.
// Held by std::shared_ptr; main thread only.
class SkyView : public std::enable_shared_from_this<SkyView> {
public:
    // What is shown: a date (seconds since 1970) at a place.
    struct State {
        double date = 0;
        SkyCoordinate coordinate;
        bool operator==(const State&) const = default;
    };

    // Pixel widths of the quick picture of a plain update and of the sharp one.
    static constexpr int quickPictureWidth = 400;
    static constexpr int sharpPictureWidth = 1100;
    // Seconds between a plain update and its sharp picture.
    static constexpr double sharpenDelay = 0.2;
    // The disc image is never more pixels across than this.
    static constexpr int maximumDiscPixels = 640;
    // Seconds between twinkle steps.
    static constexpr double twinkleInterval = 1.0 / 20;
    // The meteor schedule's generator is seeded with the view's seed XOR this.
    static constexpr std::uint64_t meteorSeedSalt = 0xA5A55A5A;
    static constexpr MeteorSchedule::Interval defaultMeteorInterval{40, 90};

    // A view of `frame` (points) whose stars and clouds follow `seed`; layers are made on
    // `context`, whose main loop runs the view's timers. Nothing is shown (black) until show().
    static std::shared_ptr<SkyView> make(platform::Rect frame, std::uint64_t seed,
                                         std::shared_ptr<platform::AnimationContext> context);
    ~SkyView();
    SkyView(const SkyView&) = delete;
    SkyView& operator=(const SkyView&) = delete;

    // Stores what to show and renders it, cross-fading over `transition` seconds when positive.
    void show(double date, SkyCoordinate coordinate, double transition);

    // Whether twinkles and meteors may run.
    bool motion() const { return mMotion; }
    void setMotion(bool motion);
    // Whether an occluded window stops the animation.
    bool pausesWhenOccluded() const { return mPausesWhenOccluded; }
    void setPausesWhenOccluded(bool pauses);
    // Seconds between meteor attempts; none means no meteors. Setting it reschedules.
    const std::optional<MeteorSchedule::Interval>& meteorInterval() const { return mMeteorInterval; }
    void setMeteorInterval(std::optional<MeteorSchedule::Interval> interval);
    // 0...1; a different value renders again at once.
    double cloudCover() const { return mCloudCover; }
    void setCloudCover(double cover);
    std::uint64_t seed() const { return mSeed; }

    // The frame in the host's coordinates (points). A new size lays out and renders again.
    platform::Rect frame() const { return mFrame; }
    void setFrame(platform::Rect frame);
    // The window the view is in, or none (then it renders at scale 2, sharpens at once and never
    // schedules meteors). Moving to another window re-registers the occlusion and reduce-motion
    // observers.
    std::shared_ptr<platform::Window> window() const { return mWindow.lock(); }
    void setWindow(const std::shared_ptr<platform::Window>& window);

    // The root layer (opaque black) and its sublayers, bottom to top.
    const std::shared_ptr<platform::Layer>& layer() const { return mRoot; }
    const std::shared_ptr<platform::Layer>& pictureLayer() const { return mPicture; }
    const std::shared_ptr<platform::Layer>& starRoot() const { return mStarRoot; }
    const std::shared_ptr<platform::Layer>& meteorLayer() const { return mMeteors; }
    const std::shared_ptr<platform::Layer>& discLayer() const { return mDisc; }
    // The layer inside starRoot whose contents are the star sheet.
    const std::shared_ptr<platform::Layer>& starLayer() const { return mStarSheetLayer; }

    // What is shown; none before the first show().
    const std::optional<State>& state() const { return mState; }
    // The scene of the last picture.
    const std::optional<SkyScene>& scene() const { return mScene; }
    // The pixel width of the picture on show (0 before the first).
    int pictureWidth() const { return mPictureWidth; }
    // The palette's star visibility at the last render.
    double starVisibility() const { return mStarVisibility; }
    // The lower brightness bound of each tier and its visibility at the last render.
    static std::array<double, StarField::tierCount> tierBrightness();
    const StarSheet::Visibility& tierVisibility() const { return mTierVisibility; }
    // The bounds size the stars were built for; zero before.
    platform::Size builtSize() const { return mBuiltSize; }
    const StarSheet* starSheet() const { return mSheet.get(); }
    const std::string& discKey() const { return mDiscKey; }
    bool hasPendingSharpen() const;
    bool twinklesRunning() const;
    bool hasMeteorTimer() const;
    // Seconds until the meteor timer fires; none without one.
    std::optional<double> meteorTimerDelay() const;
    const MeteorSchedule& schedule() const { return mSchedule; }
    bool isOccluded() const { return mOccluded; }

    // Launches a meteor streak now (the timer does this when the stars are bright enough).
    void launchMeteor(const Meteor& meteor);

    // The star sprites, bluish to warm.
    static const std::array<platform::Bitmap, StarSheet::spriteCount>& starImages() {
        return StarSheet::starImages();
    }

    // Private to make(); use make().
    struct Token {};
    SkyView(Token, platform::Rect frame, std::uint64_t seed,
            std::shared_ptr<platform::AnimationContext> context);

private:
    platform::MainLoop& loop() const;
    platform::Size boundsSize() const { return {mFrame.width, mFrame.height}; }
    double backingScale() const;
    bool reduceMotion() const;
    bool mayAnimate() const;
    void render(double transition);
    SkyScene sceneFor(const State& state, double elevation, double hourAngle) const;
    std::shared_ptr<const platform::Bitmap> picture(const SkyScene& scene, int requestedWidth);
    void scheduleSharpen(const SkyScene& scene);
    // A new sun-disc image when its pixel size or quarter degree of elevation changed; none
    // while the one on show still fits.
    std::shared_ptr<const platform::Bitmap> discImage(double elevation);
    void updateStars(double transition);
    // The star tiers' visibilities at the scene's sun elevation, and whether they differ from
    // those the star sheet was drawn with.
    StarSheet::Visibility sceneTierVisibility() const;
    bool starsChange() const;
    void drawSheet();
    void buildStars();
    void updateMotion();
    void startTwinkles();
    void stopTwinkles();
    void twinkle();
    void scheduleMeteor();
    void meteorTimerFired();
    void removeMeteors();
    void observe();

    std::shared_ptr<platform::AnimationContext> mContext;
    bool mMotion = true;
    bool mPausesWhenOccluded = false;
    std::optional<MeteorSchedule::Interval> mMeteorInterval = defaultMeteorInterval;
    double mCloudCover = 0.6;
    std::uint64_t mSeed;
    platform::Rect mFrame;
    std::weak_ptr<platform::Window> mWindow;

    std::shared_ptr<platform::Layer> mRoot;
    std::shared_ptr<platform::Layer> mPicture;
    std::shared_ptr<platform::Layer> mStarRoot;
    std::shared_ptr<platform::Layer> mStarSheetLayer;
    std::shared_ptr<platform::Layer> mMeteors;
    std::shared_ptr<platform::Layer> mDisc;

    std::string mDiscKey;
    platform::ScheduledWork mSharpen;
    platform::Size mBuiltSize;
    std::unique_ptr<StarSheet> mSheet;
    std::shared_ptr<platform::Bitmap> mSheetBitmap;
    StarSheet::Visibility mTierVisibility{};
    std::optional<StarSheet::Visibility> mDrawnVisibility;
    std::uint64_t mStarFadeGeneration = 0;
    std::shared_ptr<platform::Timer> mTwinkleTimer;
    std::optional<State> mState;
    std::optional<SkyScene> mScene;
    int mPictureWidth = 0;
    double mStarVisibility = 0;
    MeteorSchedule mSchedule;
    std::shared_ptr<platform::Timer> mMeteorTimer;
    bool mOccluded = false;
    platform::NotificationCenter::ObserverToken mDisplayOptionsObserver;
    platform::Cancellable mOcclusionObserver;
};

} // namespace tessaly
