#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/Picture/ScenePictureMaking.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tessaly {

// The pictures a picture-scene renderer draws, by picture key ("<id>#<width>x<height>"), and the
// key each of its scenes wants. A draw that finds no picture for its key starts one load of it:
// the decoding runs on the renderer kind's loader queue, the result is finished (uploaded) on the
// main loop of the scene's host, kept while some scene still wants its key, and every such scene
// is told to draw again (through its host's notification centre). A load that gives nothing is remembered, so the same key is not decoded over and over;
// another size or picture makes another key. A scene whose picture was made for a size up to
// twice as large each way keeps it when it asks for a smaller one: a view drawing fewer pixels for
// a while (a scene's own wake on a CPU rasteriser) shows the same picture, sampled down, without
// decoding one of its own and again the full one afterwards. Pictures no scene wants are dropped.
//
// `Decoded` is what the queue hands back (bitmaps), `Picture` what the renderer keeps (textures).
// Main thread only, but for the decode closures; held by std::shared_ptr (the loads hold it
// weakly, so a renderer that is gone is not told).
template <typename Picture, typename Decoded>
class ScenePictureCache : public std::enable_shared_from_this<ScenePictureCache<Picture, Decoded>> {
public:
    using Decode = std::function<std::optional<Decoded>()>;
    // Builds the decode closure for a key's load (main thread: resolve files here) from the
    // picture id and the whole-pixel size.
    using Prepare = std::function<Decode(const std::string& id, int width, int height)>;
    // Turns a decoded result into a picture on the main thread; none when it cannot.
    using Finish = std::function<std::optional<Picture>(Decoded&&)>;

    ScenePictureCache(platform::SerialWorker& queue, Finish finish)
        : mQueue(queue), mFinish(std::move(finish)) {}

    // The picture the scene wants at this size, or null while it loads (a load is started when
    // none runs for the key and the key has not failed before).
    const Picture* lookup(const InteractiveScene& scene, const std::string& id,
                          platform::Size pixelSize, const Prepare& prepare) {
        platform::verify(scene.hostLoop() != nullptr, "a picture scene is drawn once a host shows it");
        auto& state = mStates[scene.instanceID()];
        state.scene = &scene;
        state.notifications = scene.hostNotifications();
        if (state.id == id && servesSmaller(state, pixelSize))
            if (const auto kept = mPictures.find(state.key); kept != mPictures.end())
                return &kept->second;
        const std::string wanted = ScenePictureMaking::key(id, pixelSize.width, pixelSize.height);
        if (wanted != state.key) {
            state.id = id;
            state.size = pixelSize;
            state.key = wanted;
            prune();
        }
        if (const auto found = mPictures.find(wanted); found != mPictures.end())
            return &found->second;
        load(wanted, id, pixelSize, prepare, *scene.hostLoop());
        return nullptr;
    }

    // False only while the picture the scene last wanted is being made.
    bool isComplete(const InteractiveScene& scene) const {
        const auto state = mStates.find(scene.instanceID());
        if (state == mStates.end() || mPictures.contains(state->second.key)) return true;
        return !mLoading.contains(state->second.key);
    }

    // Forgets the scene and the pictures nobody wants any more.
    void release(const InteractiveScene& scene) {
        mStates.erase(scene.instanceID());
        prune();
    }

    const std::map<std::string, Picture>& pictures() const { return mPictures; }
    const std::set<std::string>& loading() const { return mLoading; }
    const std::set<std::string>& failed() const { return mFailed; }
    // The key a scene wanted at its last draw; empty before.
    std::string keyOf(const InteractiveScene& scene) const {
        const auto state = mStates.find(scene.instanceID());
        return state == mStates.end() ? std::string() : state->second.key;
    }

private:
    struct State {
        // Only used as the object of the redraw notice, never read through.
        const InteractiveScene* scene = nullptr;
        platform::NotificationCenter* notifications = nullptr;
        std::string key;
        // The picture and pixel size of that key.
        std::string id;
        platform::Size size;
    };

    // The scene's picture, made for state.size, may stand for one of `wanted`.
    static bool servesSmaller(const State& state, platform::Size wanted) {
        const auto within = [](double have, double want) {
            return std::trunc(have) >= std::trunc(want) && have <= 2 * want;
        };
        return within(state.size.width, wanted.width) && within(state.size.height, wanted.height);
    }

    void prune() {
        std::set<std::string> used;
        for (const auto& [id, state] : mStates) used.insert(state.key);
        std::erase_if(mPictures, [&](const auto& entry) { return !used.contains(entry.first); });
    }

    void load(const std::string& key, const std::string& id, platform::Size pixelSize,
              const Prepare& prepare, platform::MainLoop& loop) {
        if (mLoading.contains(key) || mFailed.contains(key)) return;
        mLoading.insert(key);
        const int width = static_cast<int>(std::max(0.0, pixelSize.width));
        const int height = static_cast<int>(std::max(0.0, pixelSize.height));
        Decode decode = prepare(id, width, height);
        std::weak_ptr<ScenePictureCache> weak = this->weak_from_this();
        // The loader queues are never destroyed: a load may still run after the host's loop has
        // ended, so it reaches the loop through a handle, which then drops the result.
        mQueue.async([weak, key, decode = std::move(decode), loop = loop.handle()] {
            auto result = std::make_shared<std::optional<Decoded>>(decode());
            loop.async([weak, key, result] {
                if (auto self = weak.lock()) self->finish(key, std::move(*result));
            });
        });
    }

    void finish(const std::string& key, std::optional<Decoded> decoded) {
        mLoading.erase(key);
        std::optional<Picture> picture;
        std::vector<State> waiting;
        for (const auto& [id, state] : mStates)
            if (state.key == key) waiting.push_back(state);
        if (waiting.empty()) return; // nobody wants it any more
        if (decoded) picture = mFinish(std::move(*decoded));
        if (!picture) {
            mFailed.insert(key);
            return;
        }
        mPictures.insert_or_assign(key, std::move(*picture));
        for (const State& state : waiting)
            if (state.notifications) postSceneNeedsDrawing(*state.notifications, *state.scene);
    }

    platform::SerialWorker& mQueue;
    Finish mFinish;
    std::map<std::string, Picture> mPictures;
    std::set<std::string> mLoading;
    std::set<std::string> mFailed;
    std::map<std::uint64_t, State> mStates;
};

} // namespace tessaly
