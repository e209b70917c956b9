#pragma once

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "TessalyEngine/Core/Surface.hpp"
#include "TessalyEngine/Overlay/WallpaperSource.hpp"
#include "TessalyEngine/Overlay/WallpaperView.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly {

namespace platform {
class IsolatedDecoder;
class Layer;
class Window;
class WindowServer;
} // namespace platform

class EnergyMonitor;
class MotionSensor;
class NativeSceneView;
class SceneSurface;
class ScenePointerCatcher;
class ScenePointerTracker;
class TiltController;

// Owns the wallpaper windows: one borderless desktop-level window per chosen display, filled by a
// WallpaperView that shows the display's picture, video or scene still, with a live scene laid
// over the still when the display's source is a scene folder: a NativeSceneView when a native
// scene has the folder's name (and web scenes are not preferred), otherwise a web SceneView of
// the folder's page. It keeps the live scenes and videos within the energy policy,
// passes tilt and shakes to the scenes, lets the pointer over the desktop reach them, keeps a
// native scene's state across rebuilds of the windows, and replaces a scene by a native one only
// once the new one has a picture (2.5 s at most). A picture that cannot be read shows the
// desktop's own picture of its display instead (the window server's desktopImageURL), is said in
// the log once and listed in unreadablePictures(). The same windows can be lifted over the Lock
// Screen.
//
// Every callback it stores elsewhere holds it weakly. Held by std::shared_ptr; main thread only.
class WallpaperBackdropController final
    : public std::enable_shared_from_this<WallpaperBackdropController> {
public:
    // The duration of every window fade.
    static constexpr double fade = 0.35;
    // The longest a replaced scene stays on show while the new native scene has no picture.
    static constexpr double handOverDeadline = 2.5;
    // A held scene gives up its GPU memory this long after it pauses.
    static constexpr double heldReleaseAfter = 0.5;

    // Where native scenes come from: the registered scene types and the renderer table, unless a
    // host (or a test) brings its own. No table: the built-in one over the controller's decoder.
    struct SceneCatalogue {
        std::vector<SceneType> types = NativeScenes::all();
        std::optional<std::vector<SceneRendererRow>> renderers;
    };

    // A live scene on show.
    struct ShownScene {
        // The frame of the window that shows it (global bottom-left points).
        platform::Rect frame;
        std::shared_ptr<SceneSurface> view;
        // The scene id: the last path component of the scene folder.
        std::string id;
        // The display key of its window.
        std::string key;
        // The value of prefersWebScenes when the view was made.
        bool web = false;
    };

    // The callback that moves a window into the Lock Screen's space.
    using Adopt = std::function<void(const std::shared_ptr<platform::Window>&)>;

    // `sensor` may be null (no motion sensor: no gravity changes and no shakes). Pictures, and
    // those of the picture scenes, are read with `pictureDecoder`. Native scenes come from the
    // registry and the built-in renderer table, or from `catalogue`.
    [[nodiscard]] static std::shared_ptr<WallpaperBackdropController>
    make(std::shared_ptr<platform::WindowServer> server, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder,
         std::shared_ptr<EnergyMonitor> energy, std::shared_ptr<MotionSensor> sensor);
    [[nodiscard]] static std::shared_ptr<WallpaperBackdropController>
    make(std::shared_ptr<platform::WindowServer> server, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder,
         std::shared_ptr<EnergyMonitor> energy, std::shared_ptr<MotionSensor> sensor, SceneCatalogue catalogue);
    ~WallpaperBackdropController();
    WallpaperBackdropController(const WallpaperBackdropController&) = delete;
    WallpaperBackdropController& operator=(const WallpaperBackdropController&) = delete;

    // Starting makes the windows and observes screen changes and display sleep; stopping fades
    // the windows out and removes them. Writing the current value does nothing.
    bool isEnabled() const { return mIsEnabled; }
    void setEnabled(bool enabled);

    // Shown on every display without a source of its own. A different value shows the sources
    // again (cross-fading) and synchronises the scenes.
    const std::optional<WallpaperSource>& source() const { return mSource; }
    void setSource(std::optional<WallpaperSource> source);
    // Per-display sources by display key.
    const std::map<std::string, WallpaperSource>& sources() const { return mSources; }
    void setSources(std::map<std::string, WallpaperSource> sources);
    std::optional<WallpaperSource> sourceForDisplay(const std::string& key) const;

    // Scene folders run as web scenes even when a native scene has the folder's name.
    bool prefersWebScenes() const { return mPrefersWebScenes; }
    void setPrefersWebScenes(bool prefers);
    // Option values per scene id. Every write passes the changed option sets to the scenes.
    const std::map<std::string, SceneOptionValues>& sceneOptions() const { return mSceneOptions; }
    void setSceneOptions(std::map<std::string, SceneOptionValues> options);
    // The user's switch for all wallpaper motion; every write applies energy.
    bool motion() const { return mMotion; }
    void setMotion(bool motion);
    // The weather or the sky animate; a change applies energy.
    bool othersAnimate() const { return mOthersAnimate; }
    void setOthersAnimate(bool animate);
    // Native scenes of this id stay paused (and let go of their GPU memory soon).
    const std::optional<std::string>& heldSceneID() const { return mHeldSceneID; }
    void setHeldSceneID(std::optional<std::string> id);

    // Called when a shown native scene settles, with whether its look changed since it last did.
    std::function<void(bool lookChanged)> onSceneSettled;
    // Called at the end of every energy application.
    std::function<void()> onEnergyChange;

    // The pictures on show whose files cannot be read, each file once, in the order of the
    // windows (showsFallback where every window showing it has the desktop's own picture);
    // empty while disabled.
    const std::vector<WallpaperView::Unreadable>& unreadablePictures() const { return mUnreadable; }
    // Called when that list changes.
    std::function<void()> onUnreadablePicturesChange;

    const std::shared_ptr<EnergyMonitor>& energy() const { return mEnergy; }
    const std::shared_ptr<TiltController>& tilt() const { return mTilt; }

    // Decides pause, frame rate, scale and release delay for every scene and video now.
    void applyEnergy();
    void shakeScenes();
    // Sends a pointer event to the scene of the main screen; `at` is in its top-left points.
    void scenePointer(const std::string& kind, platform::Point at);
    // The processes of every shown scene, each once.
    std::vector<std::int32_t> sceneProcessIDs() const;
    // The ledges of the native scene shown on that screen as weather landing surfaces, in the
    // screen's own top-left points (ids in SurfaceBuilder::sceneID's range); empty when the screen
    // shows no native scene or its scene offers none.
    std::vector<Surface> weatherSurfaces(const platform::Screen& screen) const;

    // The live scenes on show, in the order of the windows.
    const std::vector<ShownScene>& shownScenes() const { return mScenes; }
    // The wallpaper windows, in the order of the chosen displays.
    std::vector<std::shared_ptr<platform::Window>> windows() const;
    // The wallpaper view of the window with that display key, or null.
    std::shared_ptr<WallpaperView> wallpaperView(const std::string& key) const;

    // The Lock Screen. enterLockScreen places the windows at `level` and hands each to `adopt`
    // (once each time they are placed); false, changing nothing, while disabled, without
    // windows, or when already placed. hideOnLockScreen fades them out there;
    // leaveLockScreen brings them back to the desktop.
    bool enterLockScreen(std::int32_t level, Adopt adopt);
    void hideOnLockScreen();
    void leaveLockScreen();
    bool isOnLockScreen() const { return mLockScreenPlacement && !mLockScreenHidden; }

    // A still of the main screen's scene, or of the scene on one display, at most `maxWidth`
    // pixels wide; none for a web scene or before the native scene's first picture.
    std::optional<platform::Bitmap> sceneSnapshot(int maxWidth) const;
    std::optional<platform::Bitmap> sceneSnapshot(const std::string& displayKey,
                                                  int maxWidth) const;

    // Private to make(); use make().
    struct Token {};
    WallpaperBackdropController(Token, std::shared_ptr<platform::WindowServer> server,
                                std::shared_ptr<platform::IsolatedDecoder> pictureDecoder,
                                std::shared_ptr<EnergyMonitor> energy,
                                std::shared_ptr<MotionSensor> sensor, SceneCatalogue catalogue);

private:
    struct Entry {
        std::shared_ptr<platform::Window> window;
        std::shared_ptr<WallpaperView> view;
        // Holds the live scenes over the wallpaper view, so that its slides, cross-fading in,
        // always stay beneath them.
        std::shared_ptr<platform::Layer> scenes;
        std::string key;
        platform::Screen screen;
    };
    struct Placement {
        std::int32_t level = 0;
        Adopt adopt;
    };
    // A replaced scene still on show until its replacement has a picture.
    struct Retiring {
        std::weak_ptr<WallpaperView> wallpaper;
        std::shared_ptr<SceneSurface> view;
    };

    void wireCallbacks();
    void start();
    void stop();
    void observe();
    void displaysSlept(bool asleep);
    void rebuildWindows();
    Entry makeEntry(const platform::Screen& screen, bool fadeIn);
    void showSources();
    // Gathers the windows' unreadable pictures, says each new one in the log, and tells
    // onUnreadablePicturesChange of a change.
    void collectUnreadable();
    void synchroniseScenes();
    std::shared_ptr<SceneSurface> makeSceneView(const WallpaperSource& source, platform::Rect frame,
                                                const std::shared_ptr<NativeSceneView>& offered);
    std::shared_ptr<SceneSurface> makeWebSceneView(const WallpaperSource& source,
                                                   platform::Rect frame);
    void wireNativeView(const std::shared_ptr<NativeSceneView>& view);
    void handOver(const Entry& entry, const std::shared_ptr<SceneSurface>& view,
                  std::vector<std::shared_ptr<SceneSurface>> retiring, bool covers);
    void retire(const std::weak_ptr<WallpaperView>& wallpaper,
                const std::vector<std::shared_ptr<SceneSurface>>& views, bool covers);
    std::vector<std::shared_ptr<SceneSurface>>
    pendingRetirements(const std::shared_ptr<WallpaperView>& wallpaper);
    // The wallpaper view's scene layer holds the view.
    static bool isShownIn(const std::shared_ptr<SceneSurface>& view, const Entry& entry);
    void applyEnergyOnce();
    void sendChangedOptions(const std::map<std::string, SceneOptionValues>& previous);
    const ShownScene* mainScreenScene() const;
    std::optional<platform::Screen> screenOfFrame(const platform::Rect& frame) const;
    ScenePointerTracker& pointer();
    void placeWindows();
    void removeCatchers();

    std::shared_ptr<platform::WindowServer> mServer;
    std::shared_ptr<platform::IsolatedDecoder> mPictureDecoder;
    SceneCatalogue mCatalogue;
    std::vector<Entry> mWindows;
    std::vector<platform::NotificationCenter::ObserverToken> mObservers;
    std::vector<ShownScene> mScenes;
    std::vector<Retiring> mRetiring;
    std::shared_ptr<ScenePointerTracker> mPointer;
    std::shared_ptr<TiltController> mTilt;
    bool mIsEnabled = false;
    std::optional<WallpaperSource> mSource;
    std::map<std::string, WallpaperSource> mSources;
    bool mPrefersWebScenes = false;
    std::map<std::string, SceneOptionValues> mSceneOptions;
    std::optional<Placement> mLockScreenPlacement;
    bool mLockScreenHidden = false;
    std::vector<std::shared_ptr<ScenePointerCatcher>> mLockPointers;
    bool mMoving = true;
    std::shared_ptr<EnergyMonitor> mEnergy;
    bool mOthersAnimate = false;
    std::optional<std::string> mHeldSceneID;
    bool mMotion = true;
    bool mApplyingEnergy = false;
    bool mEnergyAgain = false;
    std::vector<WallpaperView::Unreadable> mUnreadable;
    // The unreadable files already said in the log.
    std::set<std::filesystem::path> mSaidUnreadable;
};

} // namespace tessaly
