/*
 * Keeps a window-server space for each level asked for and puts windows into it. adopt() goes
 * through space(), which looks in mSpaces first and makes a space only when the level is new.
 */
#include "TessalyApp/LockScreen/LockScreenSpace.hpp"

#include "Platform/Windowing/WindowServer.hpp"

namespace tessaly {

LockScreenSpace::LockScreenSpace(std::shared_ptr<platform::WindowServer> server)
    : mServer(std::move(server)) {}

bool LockScreenSpace::isAvailable() const {
    return mServer && mServer->hasSpaces();
}

std::optional<LockScreenSpace::Placement> LockScreenSpace::space(std::int32_t level) {
    if (!isAvailable()) return std::nullopt;
    const auto connection = mServer->connectionID();
    if (const auto known = mSpaces.find(level); known != mSpaces.end())
        return Placement{.connection = connection, .space = known->second};
    const auto made = mServer->createSpace();
    if (made == 0) return std::nullopt;
    // Done once, here: the lookup above returns a known space without setting its level or showing
    // it again.
    mServer->setSpaceAbsoluteLevel(made, level);
    mServer->showSpaces({made});
    mSpaces[level] = made;
    return Placement{.connection = connection, .space = made};
}

bool LockScreenSpace::adopt(const platform::Window& window, std::int32_t level) {
    // Tested before space() is called, so a window with no number yet does not cause a space to be
    // made.
    if (window.windowNumber() <= 0 || !isAvailable()) return false;
    const auto placement = space(level);
    if (!placement) return false;
    mServer->addWindowsToSpace(placement->space, {window.windowNumber()});
    return true;
}

} // namespace tessaly
