/*
 * Keeps a snapshot of a scene's option values from the start of an edit, so that changes written
 * straight to the store can be undone. begin fills mBefore; apply or cancel later clears mEditing,
 * which decides whether desktopValues answers from the snapshot or from the store.
 */
#include "TessalyApp/Now/SceneEditor.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"

namespace tessaly {

SceneEditor::SceneEditor(std::shared_ptr<SceneCatalog> catalog, platform::NotificationCenter& notifications)
    : mCatalog(std::move(catalog)), mNotifications(notifications) {}

void SceneEditor::begin(const std::string& sceneID) {
    const auto* descriptor = mCatalog->manifest(sceneID);
    if (!descriptor) return;
    mBefore = mCatalog->store().values(*descriptor);
    mEditing = std::optional<std::string>(sceneID);
}

void SceneEditor::apply() {
    if (!mEditing.get()) return;
    const auto id = *mEditing.get();
    // The id is copied first, since this clears it. Ending the edit before onApply makes
    // desktopValues return the stored, edited values during that call.
    mEditing = std::optional<std::string>();
    if (onApply) onApply(id);
    mNotifications.post(std::string(SceneCatalog::optionsDidChange));
}

void SceneEditor::cancel() {
    if (const auto& id = mEditing.get()) {
        if (const auto* descriptor = mCatalog->manifest(*id)) {
            mCatalog->store().reset(*descriptor);
            mCatalog->store().apply(mBefore, *descriptor);
            mNotifications.post(std::string(SceneCatalog::optionsDidChange));
        }
    }
    mEditing = std::optional<std::string>();
}

SceneOptionValues SceneEditor::desktopValues(const std::string& sceneID, const SceneDescriptor& descriptor) const {
    if (mEditing.get() == sceneID) return mBefore;
    return mCatalog->store().values(descriptor);
}

} // namespace tessaly
