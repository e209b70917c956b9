#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {
class NotificationCenter;
}

namespace tessaly {

class SceneCatalog;

// The one scene editor behind the scene customiser: which built-in scene is being customised and
// its option values from when the edit began. While an edit is open the customiser writes options
// to the catalogue's store at once, but the desktop keeps the remembered values
// (desktopValues); applying ends the edit and puts the scene on the desktop, cancelling writes
// the remembered values back. Both post the catalogue's options-changed notification on
// `notifications`. Main thread only.
class SceneEditor final : public platform::ObservableObject {
public:
    SceneEditor(std::shared_ptr<SceneCatalog> catalog, platform::NotificationCenter& notifications);

    const std::optional<std::string>& editing() const { return mEditing; }
    platform::Publisher<std::optional<std::string>> editingPublisher() const { return mEditing.publisher(); }

    // Opens an edit of a built-in scene (replacing an open one); an unknown id opens nothing.
    void begin(const std::string& sceneID);
    // Ends the edit, hands the scene to onApply and announces the options; nothing without an edit.
    void apply();
    // Puts the remembered values back (announcing them) and ends the edit.
    void cancel();
    // The values the desktop shows for a scene: the remembered ones while it is being edited,
    // else its stored values resolved with the defaults.
    SceneOptionValues desktopValues(const std::string& sceneID, const SceneDescriptor& descriptor) const;

    // Puts a scene on the desktop by id; set by the application at launch.
    std::function<void(const std::string& sceneID)> onApply;

private:
    std::shared_ptr<SceneCatalog> mCatalog;
    platform::NotificationCenter& mNotifications;
    platform::Published<std::optional<std::string>> mEditing{*this};
    SceneOptionValues mBefore;
};

} // namespace tessaly
