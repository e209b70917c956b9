#pragma once

#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/Layer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tessaly::platform {

class SharedSurface;

// A committed picture of one layer and its sublayers, as another process shows it: geometry in
// the parent's points, contents as a shared surface (pictures and GPU contents are copied into
// one when committed).
struct RemoteLayerTree {
    Rect frame;
    std::optional<Color> backgroundColor;
    double opacity = 1;
    bool hidden = false;
    bool masksToBounds = false;
    ContentsGravity contentsGravity = ContentsGravity::resize;
    double contentsScale = 1;
    std::shared_ptr<SharedSurface> contents;
    std::vector<RemoteLayerTree> sublayers;
};

// A layer tree shown by another process: the context has a process-unique id (never 0) that the
// other side names to find it, and every commit hands the holder a snapshot of the tree.
//
// Layer trees of contexts may be changed on any thread inside a RemoteLayerContext::Transaction;
// commits read them inside one as well.
class RemoteLayerContext : public std::enable_shared_from_this<RemoteLayerContext> {
public:
    using Holder = std::function<void(std::uint32_t contextId, const RemoteLayerTree& tree)>;

    // Holds the lock that guards every context's layer tree, for its lifetime. Nests.
    class Transaction {
    public:
        Transaction();
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        std::unique_lock<std::recursive_mutex> mLock;
    };

    [[nodiscard]] static std::shared_ptr<RemoteLayerContext>
    make(Holder holder, std::optional<std::uint32_t> displayID = std::nullopt);

    std::uint32_t contextId() const { return mContextId; }
    std::optional<std::uint32_t> displayID() const { return mDisplayID; }
    std::shared_ptr<Layer> layer() const;
    void setLayer(std::shared_ptr<Layer> layer);

    // Sends the holder a snapshot of the tree (nothing when there is no layer or it is invalid).
    void commit();
    // No more commits; the layer is let go.
    void invalidate();
    bool isValid() const;

    static RemoteLayerTree snapshot(const Layer& layer);

private:
    RemoteLayerContext(Holder holder, std::uint32_t id, std::optional<std::uint32_t> display);
    Holder mHolder;
    std::uint32_t mContextId = 0;
    std::optional<std::uint32_t> mDisplayID;
    std::shared_ptr<Layer> mLayer;
    bool mValid = true;
};

} // namespace tessaly::platform
