#include "TessalyEngine/Scenes/Common/SceneTextureFiles.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {
namespace {

// The one queue scene files are read and decoded on: a scene's files come one after another, and
// a second scene starting meanwhile waits its turn rather than taking another core. Never
// destroyed, as the scene pictures' loaders: its thread waits for work until the process ends,
// never joined while the process's other statics go.
platform::SerialWorker& decodingQueue() {
    static auto* queue = new platform::SerialWorker("quaystone.tessaly.scene-textures",
                                                    platform::SerialWorkerEnd::waitForWork);
    return *queue;
}

} // namespace

// A file being read: the scenes to tell when it has arrived, by their hosts' centres.
struct SceneTextureFiles::Pending {
    bool colour = false;
    std::vector<std::pair<platform::NotificationCenter*, const InteractiveScene*>> waiting;
};

struct SceneTextureFiles::Arrivals {
    SceneTextureFiles* owner = nullptr;
    std::map<std::string, Pending> pending;
};

SceneTextureFiles::SceneTextureFiles(std::shared_ptr<platform::GpuDevice> device,
                                     std::string sceneID)
    : mDevice(std::move(device)), mSceneID(std::move(sceneID)),
      mArrivals(std::make_shared<Arrivals>()) {
    mArrivals->owner = this;
}

SceneTextureFiles::~SceneTextureFiles() { mArrivals->owner = nullptr; }

std::shared_ptr<platform::Texture> SceneTextureFiles::get(const std::string& file, bool colour) {
    if (const auto found = mLoaded.find(file); found != mLoaded.end()) return found->second;
    if (mMissing.contains(file)) return nullptr;
    auto texture = SceneAssets::texture(mDevice, mSceneID, file, colour);
    if (texture)
        mLoaded[file] = texture;
    else
        mMissing.insert(file);
    return texture;
}

std::shared_ptr<platform::Texture> SceneTextureFiles::request(const std::string& file, bool colour,
                                                              const InteractiveScene& scene) {
    if (const auto found = mLoaded.find(file); found != mLoaded.end()) return found->second;
    if (mMissing.contains(file)) return nullptr;
    auto* loop = scene.hostLoop();
    auto* notifications = scene.hostNotifications();
    if (!loop || !notifications || loop->clockKind() != platform::MainLoop::ClockKind::real)
        return get(file, colour);

    const auto [entry, started] = mArrivals->pending.try_emplace(file);
    entry->second.colour = colour;
    const std::pair<platform::NotificationCenter*, const InteractiveScene*> waiter{notifications, &scene};
    if (std::find(entry->second.waiting.begin(), entry->second.waiting.end(), waiter) ==
        entry->second.waiting.end())
        entry->second.waiting.push_back(waiter);
    if (!started) return nullptr;

    // A compressed container is mapped and uploaded as it is: only a picture file is worth
    // decoding away from the loop.
    if (auto container = SceneAssets::resolve(mSceneID, SceneAssets::containerName(file)))
        if (auto texture = SceneAssets::compressed(mDevice, *container, colour)) {
            mArrivals->pending.erase(file);
            mLoaded[file] = texture;
            return texture;
        }
    const auto path = SceneAssets::resolve(mSceneID, file);
    if (!path) {
        mArrivals->pending.erase(file);
        mMissing.insert(file);
        return nullptr;
    }
    // The decoding queue is never destroyed: its work reaches the loop through a handle, so a
    // decode still running when the loop ends delivers nothing.
    decodingQueue().async([arrivals = std::weak_ptr<Arrivals>(mArrivals), loop = loop->handle(), file,
                           path = *path] {
        std::optional<platform::Bitmap> picture;
        try {
            picture = platform::decodeImageFile(path, {.layout = platform::PixelLayout::rgba,
                                                       .alphaMode = platform::AlphaMode::straight});
        } catch (const platform::ImageError&) {
            // An unreadable picture leaves the scene without this texture; its renderer decides
            // what to draw instead.
        }
        loop.async([arrivals, file, picture = std::move(picture)] {
            const auto held = arrivals.lock();
            if (!held || !held->owner) return;
            const auto found = held->pending.find(file);
            if (found == held->pending.end()) return;
            const Pending pending = std::move(found->second);
            held->pending.erase(found);
            SceneTextureFiles& owner = *held->owner;
            auto texture = picture ? SceneAssets::pictureTexture(owner.mDevice, *picture, pending.colour)
                                   : nullptr;
            if (texture)
                owner.mLoaded[file] = std::move(texture);
            else
                owner.mMissing.insert(file);
            for (const auto& [centre, waiting] : pending.waiting)
                postSceneNeedsDrawing(*centre, *waiting);
        });
    });
    return nullptr;
}

bool SceneTextureFiles::isLoading() const { return !mArrivals->pending.empty(); }

void SceneTextureFiles::drop(const std::function<bool(const std::string& file)>& which) {
    if (!which) {
        mLoaded.clear();
        return;
    }
    std::erase_if(mLoaded, [&](const auto& entry) { return which(entry.first); });
}

} // namespace tessaly
