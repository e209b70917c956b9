#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Windowing/X11/X11Desktop.hpp"

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>

namespace tessaly::platform {

// A tray icon in the desktop's XEmbed system tray (the owner of the _NET_SYSTEM_TRAY_S<n>
// selection: i3bar, fluxbox, icewm and the other trays that take no StatusNotifierItems): a small
// window of ours that the tray embeds. It draws on the tray's visual (an ARGB one, when the tray
// names it, over which the tray blends it) or else on the tray's own background, fitted to the
// size the tray gives it, and docks again whenever a tray takes the selection (a tray that
// restarts). Clicks released on it go to `onClick` with the icon's box and the pointer, both in
// root pixels.
//
// It lives on the X11 window server's connection, whose event pump hands it every event first
// (`handle`). Main thread only.
class XEmbedTrayIcon {
public:
    using ClickHandler = std::function<void(X11Desktop::PixelBox box, int x, int y, bool right)>;

    // `side`: the icon's size in pixels before a tray sizes it.
    XEmbedTrayIcon(Display* display, int screen, int side, ClickHandler onClick);
    ~XEmbedTrayIcon();
    XEmbedTrayIcon(const XEmbedTrayIcon&) = delete;
    XEmbedTrayIcon& operator=(const XEmbedTrayIcon&) = delete;

    // Asks to be in a tray (docks now when one runs, else when one starts) or leaves it.
    void setWanted(bool wanted);
    // The picture (premultiplied), drawn fitted into the icon, and the name trays may show.
    void setImage(const Bitmap& image);
    void setTitle(const std::string& title);

    // Whether a tray holds the icon now.
    bool isDocked() const { return mIcon != None && mEmbedded; }
    // The icon's box on the screen while docked and shown.
    std::optional<X11Desktop::PixelBox> box() const;
    // Takes the events about the icon and the tray; true when the event was the icon's alone.
    bool handle(const XEvent& event);

private:
    void dock();
    void undock();
    void draw();
    X11Desktop::PixelBox requestedSize() const;

    Display* mDisplay;
    int mScreen;
    ::Window mRoot;
    int mSide;
    ClickHandler mOnClick;
    Atom mSelection, mOpcode, mManagerMessage, mXEmbed, mXEmbedInfo, mOrientation, mVisualProperty;
    bool mWanted = false;
    std::string mTitle;
    Bitmap mImage;
    // The tray that holds (or is asked to hold) the icon, and how it lays icons out.
    ::Window mManager = None;
    bool mVertical = false;
    // The icon's window, its colormap when it has a visual of its own, and whether it is drawn
    // over a transparent background (ARGB) or the tray's.
    ::Window mIcon = None;
    Colormap mColormap = None;
    Visual* mVisual = nullptr;
    int mDepth = 0;
    bool mEmbedded = false;
    int mWidth = 0, mHeight = 0;
};

} // namespace tessaly::platform
