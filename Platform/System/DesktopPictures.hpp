#pragma once

#include "Platform/Foundation/PropertyList.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

class MainLoopHandle;

// Posted on the application's centre (WindowServer::notificationCenter) when the desktop's own
// picture changed while tessaly runs, once the new one can be read: by the system's desktop
// pictures (makeSystemDesktopPictures) where the desktop keeps its picture in its settings, and
// by the X11 window server for the root pixmap. Views that show it read it again. The one notice
// of it, kept with the window server's notices (WorkspaceNotifications.hpp).
using WorkspaceNotifications::kDesktopPicturesDidChange;

// How a desktop picture is shown ("scaling", "allowClipping", "fillColor", and whatever else the
// desktop keeps), as property-list values.
using DesktopPictureOptions = PropertyList::Dictionary;

// What a reading of a screen's own picture found: the picture (none: the screen shows no picture
// file) and how it is shown.
struct DesktopPictureReading {
    std::optional<std::filesystem::path> picture;
    DesktopPictureOptions options;
    bool operator==(const DesktopPictureReading&) const = default;
};

// The desktop refused a picture.
struct DesktopPictureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads and sets each screen's desktop picture. A screen is named by its key (its display's
// UUID, else its name: WindowServerDesktopPictures::keyOf); screens with neither are not seen.
// Main thread only.
class DesktopPictures {
public:
    virtual ~DesktopPictures() = default;
    // The keys of the connected screens, in the system's screen order.
    virtual std::vector<std::string> screenKeys() const = 0;
    // No value for an unknown key or a screen without a picture.
    virtual std::optional<std::filesystem::path> picture(const std::string& screenKey) const = 0;
    // Empty for an unknown key.
    virtual DesktopPictureOptions options(const std::string& screenKey) const = 0;
    // Does nothing for an unknown key; throws DesktopPictureError when the desktop refuses.
    virtual void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
                     const std::string& screenKey) = 0;
    // Reads a screen's picture as the desktop has it, after every change asked for before, without
    // the caller waiting for a desktop that answers slowly: `answered` gets the reading on the
    // loop's thread, or no value when the desktop did not answer within its time limit. By
    // default picture() and options(), answered before this returns.
    virtual void readPicture(const std::string& screenKey, const MainLoopHandle& loop,
                             std::function<void(std::optional<DesktopPictureReading>)> answered) {
        (void)loop;
        answered(DesktopPictureReading{.picture = picture(screenKey), .options = options(screenKey)});
    }
    // set() without the caller waiting: `done` gets on the loop's thread whether the desktop took
    // the picture (false where set() would throw). By default set(), done before this returns.
    virtual void setPicture(const std::filesystem::path& picture, const DesktopPictureOptions& options,
                            const std::string& screenKey, const MainLoopHandle& loop,
                            std::function<void(bool applied)> done) {
        (void)loop;
        bool applied = true;
        try {
            set(picture, options, screenKey);
        } catch (const DesktopPictureError&) {
            applied = false; // the caller keeps what it would have given up
        }
        done(applied);
    }
    // Puts back exactly what a reading found on a screen, every setting it holds as it was (an
    // entry that was empty empty again), without the caller waiting: `done` gets on the loop's
    // thread whether the desktop took it. By default the reading's picture through setPicture();
    // a reading without one leaves nothing to put back.
    virtual void putBack(const DesktopPictureReading& reading, const std::string& screenKey,
                         const MainLoopHandle& loop, std::function<void(bool applied)> done) {
        if (!reading.picture) {
            done(true);
            return;
        }
        setPicture(*reading.picture, reading.options, screenKey, loop, std::move(done));
    }
    // Gives up the changes and readings asked for that have not reached the desktop yet, so that
    // what is asked next goes first: each gives up as it would without an answer (`done` gets
    // false, a reading no value). Nothing by default, where every change is made at once.
    virtual void dropWaiting() {}
    // Gives back what the desktop showed before the first set() that the saved pictures cannot
    // express (a desktop whose earlier picture is not a file). Nothing by default.
    virtual void handBack() {}
    // What a picture set here becomes, for people ("GNOME's background and lock-screen picture");
    // empty where it shows nowhere outside tessaly.
    virtual std::string routeName() const { return {}; }
    // From now until this object goes, calls `changed` on `loop` each time the desktop says its
    // own picture changed. Nothing by default: a desktop that cannot say is not followed.
    virtual void watch(const MainLoopHandle& loop, std::function<void()> changed) {
        (void)loop;
        (void)changed;
    }
};

} // namespace tessaly::platform
