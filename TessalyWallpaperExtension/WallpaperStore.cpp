/*
 * Keeps the remote layer trees of the wallpaper places and the exchange record they are drawn
 * from. Work on both runs in turn on a serial queue, while commits, scene calls and timers go
 * through the main loop. A changed record enters by reloadAsync, becomes mCurrent, and is carried
 * to the places by show and attachScene and to the connected handlers as new settings. A place
 * begins in surface, is given up in release and ends in teardown after a delay, unless surface is
 * asked for its id first. With no place and no handler left, a second delay leads to the exit
 * function.
 */
#include "TessalyWallpaperExtension/WallpaperStore.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/ObserverToken.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/RemoteLayerContext.hpp"
#include "TessalyWallpaperExtension/WallpaperLog.hpp"
#include "TessalyWallpaperExtension/WallpaperSceneHost.hpp"
#include "TessalyWallpaperExtension/WallpaperSettings.hpp"
#include "TessalyWallpaperExtension/WallpaperXPCHandler.hpp"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tessaly::extension {

using platform::IpcUuid;
using platform::RemoteLayerContext;

namespace {

std::string shortSurfaceID(const IpcUuid& id) {
    return id.string().substr(0, 8);
}

} // namespace

// Scheduled work that can be called off before it runs.
struct WallpaperStore::Pending {
    // Set and read on the queue just before the work would run, so work whose timer has already
    // fired can still be called off while it waits there.
    std::atomic<bool> cancelled{false};
};

WallpaperStore::WallpaperStore(Options options, const platform::RunContext& context)
    : mOptions(std::move(options)), mContext(context), mMainLoop(context.loop.handle()),
      mQueue(std::make_unique<platform::SerialWorker>("quaystone.tessaly.wallpaper.lifecycle",
                                                      platform::SerialWorkerEnd::waitForWork)) {
    platform::verify(mOptions.pictureDecoder != nullptr, "the wallpaper store needs a picture decoder");
    if (!mOptions.exit) mOptions.exit = [](int status) { std::exit(status); };
}

// Defined here, where SerialWorker is a complete type; the header only declares it, and the
// unique_ptr could not destroy it from there.
WallpaperStore::~WallpaperStore() = default;

platform::SerialWorker& WallpaperStore::queue() {
    return *mQueue;
}

void WallpaperStore::onMain(std::function<void()> work) {
    if (mStopped) return;
    mMainLoop.async(std::move(work));
}

void WallpaperStore::stop() {
    mObservation.reset();
    // The flag goes up before the sync: tasks still queued run to their end, but whatever they
    // pass to onMain is dropped. With the order reversed they could still post to a loop that is
    // about to end.
    mStopped = true;
    mQueue->sync([] {});
}

// Each step holds the store weakly, so a waiting timer does not keep it alive and the work is
// skipped once the store is gone. Work should capture the store weakly too. Without a pending
// object it cannot be cancelled.
void WallpaperStore::after(double seconds, std::function<void()> work,
                           std::shared_ptr<Pending> pending) {
    // Timers live on the main loop; the work itself hops back onto the queue.
    std::weak_ptr<WallpaperStore> weak = weak_from_this();
    onMain([weak, seconds, work = std::move(work), pending, &loop = mContext.loop] {
        loop.after(seconds, [weak, work, pending] {
            auto self = weak.lock();
            if (!self) return;
            self->mQueue->async([weak, work, pending] {
                if (pending && pending->cancelled) return;
                if (weak.lock()) work();
            });
        });
    });
}

void WallpaperStore::start() {
    auto self = shared_from_this();
    // Queued before the observer is added, so this first read runs ahead of any reload the
    // notification brings.
    mQueue->async([self] {
        self->mCurrent = LockScreenExchange::read(self->mOptions.folder);
        std::optional<LockScreenExchange::Scene> scene;
        if (self->mCurrent) scene = self->mCurrent->scene;
        if (auto host = self->mOptions.sceneHost)
            self->onMain([host, scene] { host->show(scene); });
    });
    std::weak_ptr<WallpaperStore> weak = self;
    try {
        auto token = mContext.distributed.addObserver(
            std::string(LockScreenExchange::changedNotification), [weak](const std::string&) {
                if (auto store = weak.lock()) store->reloadAsync();
            });
        mObservation = std::make_shared<platform::ObserverToken>(std::move(token));
    } catch (const std::exception& error) {
        wallpaperLog(std::string("start: the exchange notification cannot be followed: ") +
                     error.what());
    }
}

void WallpaperStore::reloadAsync() {
    std::weak_ptr<WallpaperStore> weak = weak_from_this();
    mQueue->async([weak] {
        if (auto self = weak.lock()) self->reload();
    });
}

void WallpaperStore::register_(const std::shared_ptr<WallpaperXPCHandler>& handler) {
    auto self = shared_from_this();
    // The table holds the handler and the handler holds the store, so the two keep each other
    // alive until unregister erases the entry.
    mQueue->async([self, handler] { self->mHandlers[handler.get()] = handler; });
}

// The pointer serves only as a map key and is not dereferenced, so the handler need not be alive
// when the task runs.
void WallpaperStore::unregister(const WallpaperXPCHandler* handler) {
    auto self = shared_from_this();
    mQueue->async([self, handler] {
        self->mHandlers.erase(handler);
        if (!self->mHandlers.empty()) return;
        // Nobody is left to show the places: let them go, so the process does not linger.
        if (self->mSurfaces.empty()) return self->exitIfIdle();
        // Places already waiting for teardown are passed over, because another release would
        // restart their delay. release changes mTeardowns only, so the loop over mSurfaces is not
        // disturbed.
        for (auto& [id, place] : self->mSurfaces)
            if (!self->mTeardowns.contains(id)) self->release(id);
    });
}

std::vector<std::shared_ptr<WallpaperXPCHandler>> WallpaperStore::handlers() const {
    std::vector<std::shared_ptr<WallpaperXPCHandler>> result;
    for (auto& [key, handler] : mHandlers)
        result.push_back(handler);
    return result;
}

// Brings places, scene and agents in line with the record on disk. An unchanged record only
// repeats the scene to the host, so repeated notifications cause no decoding, commits or settings
// messages.
void WallpaperStore::reload() {
    auto record = LockScreenExchange::read(mOptions.folder);
    auto host = mOptions.sceneHost;
    auto scene = record ? record->scene : std::nullopt;
    if (record == mCurrent) {
        if (host) onMain([host, scene] { host->show(scene); });
        return;
    }
    // Assigned before the steps below, since show, attachScene and still read mCurrent.
    mCurrent = record;
    wallpaperLog(
        "exchange: revision " + std::to_string(record ? record->revision : -1) + ", picture " +
        (record && record->picture ? *record->picture : std::string("none")) + ", own displays " +
        std::to_string(record && record->displays ? record->displays->size() : 0));
    for (auto& [id, place] : mSurfaces) {
        show(*place);
        attachScene(id, *place);
    }
    if (host) onMain([host, scene] { host->show(scene); });
    for (auto& handler : handlers()) {
        if (!handler->hasAgent()) continue;
        handler->invalidateAgentSnapshots();
        handler->pushSettings();
    }
}

// The longer side in pixels sets the decoding size: a 3024 by 1964 place asks for 3024. Without a
// picture the contents are cleared and the layer's background colour shows.
void WallpaperStore::show(WallpaperSurface& place) {
    auto name = LockScreenExchange::pictureName(mCurrent, place.display);
    auto size = static_cast<int>(std::max(place.pixelWidth, place.pixelHeight));
    auto picture = still(name, size);
    {
        RemoteLayerContext::Transaction transaction;
        if (picture)
            place.root->setContents(platform::LayerContents(picture));
        else
            place.root->setContents(platform::LayerContents());
    }
    commitOnMain(place.context);
}

// Previews and displays with their own picture in the record may not carry the live scene.
// hasScene remembers the last decision, so the host hears only of changes: when a new record gives
// the display its own picture, one detach is posted, and the next reload returns early.
void WallpaperStore::attachScene(const IpcUuid& id, WallpaperSurface& place) {
    bool ownPicture = place.display && mCurrent && mCurrent->displays &&
                      mCurrent->displays->contains(*place.display);
    bool mayCarry = !place.isPreview && !ownPicture;
    auto host = mOptions.sceneHost;
    if (mayCarry) {
        if (place.hasScene) return;
        place.hasScene = true;
        // The values are copied into the task, because place belongs to the queue and must not be
        // read on the main thread.
        if (host)
            onMain([host, id, root = place.root, context = place.context, width = place.width,
                    height = place.height, scale = place.scale] {
                host->attach(id, root, context, width, height, scale);
            });
    } else {
        if (!place.hasScene) return;
        place.hasScene = false;
        if (host) onMain([host, id] { host->detach(id); });
    }
}

std::shared_ptr<WallpaperSurface>
WallpaperStore::surface(const IpcUuid& id, const WallpaperRuntimeValues::Destination& destination) {
    // Asking for an id again within the teardown delay saves the place: the waiting teardown is
    // cancelled and the agent gets the same context back.
    if (auto pending = mTeardowns.find(id); pending != mTeardowns.end()) {
        pending->second->cancelled = true;
        mTeardowns.erase(pending);
    }
    double pixelWidth = destination.width * destination.scale;
    double pixelHeight = destination.height * destination.scale;
    if (auto found = mSurfaces.find(id); found != mSurfaces.end()) {
        auto place = found->second;
        if (place->pixelWidth != pixelWidth || place->pixelHeight != pixelHeight) {
            place->pixelWidth = pixelWidth;
            place->pixelHeight = pixelHeight;
            place->width = destination.width;
            place->height = destination.height;
            place->scale = destination.scale;
            {
                RemoteLayerContext::Transaction transaction;
                place->root->setFrame({0, 0, destination.width, destination.height});
                place->root->setContentsScale(destination.scale);
            }
            show(*place);
            // Cleared so that attachScene does not stop at its early return and the host is given
            // the new size and scale.
            place->hasScene = false;
            attachScene(id, *place);
        }
        return place;
    }
    auto context = RemoteLayerContext::make(mOptions.commits, destination.displayID);
    if (!context || context->contextId() == 0) return nullptr;
    if (!mAnimation)
        mAnimation = std::make_shared<platform::AnimationContext>(mContext.loop);
    auto root = platform::Layer::make(mAnimation);
    {
        RemoteLayerContext::Transaction transaction;
        root->setAnimatesByDefault(false);
        root->setContentsGravity(platform::ContentsGravity::resizeAspectFill);
        root->setMasksToBounds(true);
        root->setBackgroundColor(platform::Color::rgb(0.06f, 0.07f, 0.10f));
        root->setFrame({0, 0, destination.width, destination.height});
        root->setContentsScale(destination.scale);
    }
    std::optional<std::string> display;
    if (destination.displayID && mOptions.displayKey)
        display = mOptions.displayKey(*destination.displayID);
    auto place =
        std::make_shared<WallpaperSurface>(WallpaperSurface{.context = context,
                                                            .root = root,
                                                            .pixelWidth = pixelWidth,
                                                            .pixelHeight = pixelHeight,
                                                            .isPreview = destination.isPreview,
                                                            .display = display,
                                                            .width = destination.width,
                                                            .height = destination.height,
                                                            .scale = destination.scale,
                                                            .hasScene = false});
    context->setLayer(root);
    show(*place);
    mSurfaces[id] = place;
    attachScene(id, *place);
    return place;
}

std::shared_ptr<WallpaperSurface> WallpaperStore::existing(const IpcUuid& id) const {
    auto found = mSurfaces.find(id);
    return found == mSurfaces.end() ? nullptr : found->second;
}

// A second release of the same id cancels the first timer and starts afresh: with a delay of 15
// seconds, releases at 0 and 10 tear the place down at about 25.
void WallpaperStore::release(const IpcUuid& id) {
    if (auto pending = mTeardowns.find(id); pending != mTeardowns.end()) {
        pending->second->cancelled = true;
        mTeardowns.erase(pending);
    }
    auto pending = std::make_shared<Pending>();
    mTeardowns[id] = pending;
    std::weak_ptr<WallpaperStore> weak = weak_from_this();
    after(
        mOptions.teardownDelay,
        [weak, id] {
            if (auto self = weak.lock()) self->teardown(id);
        },
        pending);
}

// Cancels before tearing down, so the delayed teardown cannot later hit a place acquired anew
// under the same id.
void WallpaperStore::discard(const IpcUuid& id) {
    if (auto pending = mTeardowns.find(id); pending != mTeardowns.end())
        pending->second->cancelled = true;
    teardown(id);
}

void WallpaperStore::teardown(const IpcUuid& id) {
    auto found = mSurfaces.find(id);
    if (found == mSurfaces.end()) return;
    // This copy keeps the place alive after the erase, for the calls on its context below.
    auto place = found->second;
    mSurfaces.erase(found);
    mTeardowns.erase(id);
    if (auto host = mOptions.sceneHost) onMain([host, id] { host->detach(id); });
    place->context->setLayer(nullptr);
    place->context->invalidate();
    wallpaperLog("surface " + shortSurfaceID(id) + " torn down, " + std::to_string(mSurfaces.size()) +
                 " left");
    exitIfIdle();
}

// The conditions are tested when the delay ends, so a place or handler added meanwhile keeps the
// process running. Several timers may overlap; mLeaving lets only the first that passes call exit.
void WallpaperStore::exitIfIdle() {
    std::weak_ptr<WallpaperStore> weak = weak_from_this();
    after(mOptions.idleDelay, [weak] {
        auto self = weak.lock();
        if (!self || !self->mSurfaces.empty() || !self->mHandlers.empty() || self->mLeaving) return;
        self->mLeaving = true;
        wallpaperLog("idle: no wallpaper shown and nobody connected, leaving");
        self->mOptions.exit(0);
    });
}

void WallpaperStore::commitOnMain(std::shared_ptr<RemoteLayerContext> context) {
    // Trees are read on the main thread, where scene views change their layers.
    onMain([context = std::move(context)] { context->commit(); });
}

std::shared_ptr<platform::SharedSurface>
WallpaperStore::still(const std::optional<std::string>& name, int maxPixels) {
    // Keep only the pictures the current record names.
    for (auto entry = mStills.begin(); entry != mStills.end();) {
        // An entry stays if it is the record's main picture or a display's own one. With no record
        // the whole cache is emptied.
        bool named =
            mCurrent && ((mCurrent->picture && *mCurrent->picture == entry->first) ||
                         (mCurrent->displays &&
                          std::any_of(mCurrent->displays->begin(), mCurrent->displays->end(),
                                      [&](auto& pair) { return pair.second == entry->first; })));
        entry = named ? std::next(entry) : mStills.erase(entry);
    }
    if (!name || name->empty()) return nullptr;
    // Cached by name, then by requested size, so places of equal size share one surface. A failed
    // decode is not cached and is tried again on the next request.
    if (auto byName = mStills.find(*name); byName != mStills.end())
        if (auto bySize = byName->second.find(maxPixels); bySize != byName->second.end())
            return bySize->second;
    auto decoded = picture(maxPixels, name);
    if (!decoded) return nullptr;
    auto made = surface(*decoded);
    if (!made) return nullptr;
    mStills[*name][maxPixels] = made;
    return made;
}

std::optional<platform::Bitmap>
WallpaperStore::picture(int maxPixels, const std::optional<std::string>& name) const {
    // An absent or empty name falls back to the record's main picture, which is how thumbnailURL
    // asks for it.
    auto chosen = name && !name->empty() ? name : (mCurrent ? mCurrent->picture : std::nullopt);
    auto file = LockScreenExchange::fileURL(chosen, mOptions.folder);
    if (!file) return std::nullopt;
    try {
        // The limit is at least 64, even for a place of size 0. BGRA gives four bytes a pixel,
        // which the copy in surface() counts on.
        auto picture =
            mOptions.pictureDecoder->decodeFile(*file, {.maxPixelSize = std::max(maxPixels, 64),
                                              .layout = platform::PixelLayout::bgra,
                                              .alphaMode = platform::AlphaMode::premultiplied});
        if (picture.width() <= 0 || picture.height() <= 0) return std::nullopt;
        return picture;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::shared_ptr<platform::SharedSurface> WallpaperStore::surface(const platform::Bitmap& picture) {
    if (picture.width() <= 0 || picture.height() <= 0) return nullptr;
    auto made = platform::SharedSurface::make(picture.width(), picture.height());
    if (!made) return nullptr;
    made->lock(platform::SharedSurface::LockMode::readWrite);
    // A surface row may be longer than its pixels: for a width of 100, each pass copies 400 bytes,
    // but the next row starts bytesPerRow further on.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(made->baseAddress() + y * made->bytesPerRow(), picture.row(y).data(),
                    static_cast<std::size_t>(picture.width()) * 4);
    made->unlock(platform::SharedSurface::LockMode::readWrite);
    return made;
}

// The revision is part of the file name, so revision 12 gives tessaly-thumbnail-12.jpg and a new
// revision gets a new path. An existing file is returned without decoding. Without a record the
// revision counts as 0.
std::optional<std::filesystem::path> WallpaperStore::thumbnailURL() {
    auto revision = mCurrent ? mCurrent->revision : 0;
    auto prefix = std::string("tessaly-thumbnail-");
    auto file = mOptions.caches / (prefix + std::to_string(revision) + ".jpg");
    std::error_code error;
    if (std::filesystem::exists(file, error)) return file;
    std::filesystem::create_directories(mOptions.caches, error);
    auto image = picture(640, std::nullopt);
    if (!image) {
        platform::Bitmap placeholder(320, 200);
        for (int y = 0; y < 200; ++y) {
            auto row = placeholder.row(y);
            for (int x = 0; x < 320; ++x) {
                // Rounding turns the fractions into bytes: 0.18 * 255 is 45.9 and gives 46, 0.12
                // gives 31 and 0.10 gives 26.
                row[x * 4 + 0] = static_cast<std::uint8_t>(std::lround(0.18 * 255)); // blue
                row[x * 4 + 1] = static_cast<std::uint8_t>(std::lround(0.12 * 255));
                row[x * 4 + 2] = static_cast<std::uint8_t>(std::lround(0.10 * 255));
                row[x * 4 + 3] = 255;
            }
        }
        image = std::move(placeholder);
    }
    try {
        platform::writeImageFile(file, *image, platform::ImageFormat::jpeg, {.quality = 0.85});
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Thumbnails of other revisions are no longer pointed at by any view model: remove them.
    for (auto& entry : std::filesystem::directory_iterator(mOptions.caches, error)) {
        auto entryName = entry.path().filename().string();
        if (entryName.starts_with(prefix) && entryName.ends_with(".jpg") && entry.path() != file)
            std::filesystem::remove(entry.path(), error);
    }
    return file;
}

} // namespace tessaly::extension
