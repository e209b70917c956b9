#pragma once

#include "TessalyEngine/Scenes/InteractiveScene.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

namespace tessaly {

// What a renderer keeps for each scene it draws, keyed by the scene's instanceID(). A scene held
// by a shared_ptr is also held weakly, and the states of such scenes that are gone are dropped
// whenever a state is looked up for drawing or released. `State` may be incomplete where this is
// declared; it must be complete where the owner is destroyed. Main thread only.
template <class State> class SceneStates {
public:
    // The state of `scene`, made empty on first use; drops the states of scenes that are gone.
    template <class Scene> State& of(Scene& scene) {
        auto& entry = mEntries[scene.instanceID()];
        if (!entry.state) {
            entry.state = std::make_unique<State>();
            if constexpr (requires { scene.weak_from_this(); }) {
                entry.scene = scene.weak_from_this();
                entry.tracked = !entry.scene.expired();
            }
        }
        State& state = *entry.state;
        dropGone();
        return state;
    }
    // The state kept for `scene`, or null.
    State* find(const InteractiveScene& scene) {
        const auto found = mEntries.find(scene.instanceID());
        return found == mEntries.end() ? nullptr : found->second.state.get();
    }
    const State* find(const InteractiveScene& scene) const {
        return const_cast<SceneStates*>(this)->find(scene);
    }
    // Drops the state of `scene` and of every scene that is gone.
    void release(const InteractiveScene& scene) {
        mEntries.erase(scene.instanceID());
        dropGone();
    }
    // Drops the states of the scenes that are gone.
    void dropGone() {
        std::erase_if(mEntries, [](const auto& entry) {
            return entry.second.tracked && entry.second.scene.expired();
        });
    }
    std::size_t size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }

private:
    struct Entry {
        std::weak_ptr<const void> scene;
        bool tracked = false;
        std::unique_ptr<State> state;
    };

    std::map<std::uint64_t, Entry> mEntries;
};

} // namespace tessaly
