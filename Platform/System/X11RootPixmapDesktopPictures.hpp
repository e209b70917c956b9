#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/System/DesktopPictures.hpp"
#include "Platform/Windowing/Screen.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tessaly::platform {

class IsolatedDecoder;

// The desktop picture of X11 desktops without a settings service of their own (bare window
// managers, and every program that draws its desktop from the root window): the root window's
// background pixmap, named by the _XROOTPMAP_ID and ESETROOT_PMAP_ID properties that desktop
// programs and pseudo-transparent terminals read. Each screen's picture fills its part of the
// root, cropped to keep its proportions.
//
// The root's picture is made on a queue of its own, over connections of its own: the pictures
// (the user's files) are read there with the picture decoder it is given, drawn into one picture
// of the whole root, and sent to a pixmap made on a connection that is closed with its resources
// kept (RetainPermanent), so it outlives tessaly; the one made before it is freed when a new one
// replaces it. handBack() puts back the pixmap and properties found before the first change and
// frees ours, on the same queue after the pictures asked for before it. A picture that cannot be
// made leaves the root as it was, said in the log (through `loop`, while this object lives).
//
// Nothing here follows the root: the window server does (its kDesktopPicturesDidChange comes
// once the new root picture can be read). Main thread only.
class X11RootPixmapDesktopPictures final : public DesktopPictures {
public:
    using Screens = std::function<std::vector<Screen>()>;

    // `display` empty: the DISPLAY variable.
    X11RootPixmapDesktopPictures(Screens screens, std::shared_ptr<IsolatedDecoder> decoder, MainLoopHandle loop,
                                 std::string display = {});
    // Waits for the queue's work under way (a root picture being made, a hand-back).
    ~X11RootPixmapDesktopPictures() override;

    std::vector<std::string> screenKeys() const override;
    // Never a value: the pixmap found before is not a file (handBack() puts it back).
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    // Throws DesktopPictureError at once for a picture that is not a file; the root is made
    // again on the queue at the loop's next turn (the pictures set in one turn make one).
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;
    void handBack() override;
    std::string routeName() const override { return "the X11 root window's picture"; }

    // Whether the display can be reached (a root pixmap can be set).
    static bool isAvailable(const std::string& display = {});

private:
    // Sends the pictures set now to the queue, unless a later set() or handBack() came since it
    // was asked for.
    void compose(std::uint64_t asked);

    Screens mScreens;
    std::shared_ptr<IsolatedDecoder> mDecoder;
    MainLoopHandle mLoop;
    std::string mDisplay;
    std::map<std::string, std::filesystem::path> mPictures;
    // Rises with every set() and handBack(): a composition asked for earlier is dropped.
    std::uint64_t mChanges = 0;
    // What the loop's work finds of this object: nothing once it has gone.
    std::shared_ptr<X11RootPixmapDesktopPictures*> mSelf;
    // The root as the queue keeps it (the pixmaps found and ours); only the queue's work reads it.
    struct Root;
    std::shared_ptr<Root> mRoot;
    // Last: it goes first, finishing its work while the rest is still there.
    std::unique_ptr<SerialWorker> mQueue;
};

} // namespace tessaly::platform
