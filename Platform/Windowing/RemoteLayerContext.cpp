/*
 * Turns a context's live layer tree into a detached snapshot and hands it to the holder. One
 * process-wide lock guards the trees of all contexts: commit checks and copies under it, then
 * calls the holder after letting it go. Once invalidated, a context stays so, and its later
 * commits do nothing.
 */
#include "Platform/Windowing/RemoteLayerContext.hpp"

#include "Platform/Gpu/SharedSurface.hpp"

#include <atomic>
#include <cstring>

namespace tessaly::platform {

namespace {

// Recursive because commit holds it while snapshot takes it again, once per nested layer, and
// because callers may commit inside their own Transaction.
std::recursive_mutex& treeMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::shared_ptr<SharedSurface> surfaceOf(const Bitmap& picture) {
    if (picture.width() <= 0 || picture.height() <= 0) return nullptr;
    auto surface = SharedSurface::make(picture.width(), picture.height());
    if (!surface) return nullptr;
    surface->lock(SharedSurface::LockMode::readWrite);
    // Copied row by row, since the surface's rows may be longer than the picture's width times 4
    // bytes.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(surface->baseAddress() + y * surface->bytesPerRow(), picture.row(y).data(),
                    static_cast<std::size_t>(picture.width()) * 4);
    surface->unlock(SharedSurface::LockMode::readWrite);
    return surface;
}

} // namespace

RemoteLayerContext::Transaction::Transaction() : mLock(treeMutex()) {}
RemoteLayerContext::Transaction::~Transaction() = default;

RemoteLayerContext::RemoteLayerContext(Holder holder, std::uint32_t id,
                                       std::optional<std::uint32_t> display)
    : mHolder(std::move(holder)), mContextId(id), mDisplayID(display) {}

std::shared_ptr<RemoteLayerContext>
RemoteLayerContext::make(Holder holder, std::optional<std::uint32_t> displayID) {
    static std::atomic<std::uint32_t> next{1};
    auto id = next++;
    // The counter can wrap round to 0, which is not a valid id, so that value is skipped.
    if (id == 0) id = next++;
    // The constructor is private, which make_shared cannot reach.
    return std::shared_ptr<RemoteLayerContext>(
        new RemoteLayerContext(std::move(holder), id, displayID));
}

std::shared_ptr<Layer> RemoteLayerContext::layer() const {
    Transaction transaction;
    return mLayer;
}

void RemoteLayerContext::setLayer(std::shared_ptr<Layer> layer) {
    Transaction transaction;
    mLayer = std::move(layer);
}

bool RemoteLayerContext::isValid() const {
    Transaction transaction;
    return mValid;
}

void RemoteLayerContext::commit() {
    RemoteLayerTree tree;
    Holder holder;
    {
        Transaction transaction;
        if (!mValid || !mLayer) return;
        tree = snapshot(*mLayer);
        // The copy keeps the function alive if another thread invalidates the context during the
        // call. A commit that got this far still delivers its tree after such an invalidate.
        holder = mHolder;
    }
    // Called outside the Transaction taken here, so a slow holder does not by itself block other
    // threads from changing their trees.
    if (holder) holder(mContextId, tree);
}

void RemoteLayerContext::invalidate() {
    Transaction transaction;
    mValid = false;
    mLayer = nullptr;
    mHolder = nullptr;
}

RemoteLayerTree RemoteLayerContext::snapshot(const Layer& layer) {
    Transaction transaction;
    RemoteLayerTree tree{.frame = layer.frame(),
                         .backgroundColor = layer.backgroundColor(),
                         .opacity = layer.opacity(),
                         .hidden = layer.isHidden(),
                         .masksToBounds = layer.masksToBounds(),
                         .contentsGravity = layer.contentsGravity(),
                         .contentsScale = layer.contentsScale()};
    auto& contents = layer.contents();
    if (auto surface = std::get_if<std::shared_ptr<SharedSurface>>(&contents))
        tree.contents = *surface;
    else if (!std::holds_alternative<std::monostate>(contents))
        tree.contents = surfaceOf(layer.contentsPicture());
    for (auto& sublayer : layer.sublayers())
        tree.sublayers.push_back(snapshot(*sublayer));
    return tree;
}

} // namespace tessaly::platform
