/*
 * Puts a small window of the application into the X11 system tray and keeps a picture painted in
 * it. dock() finds the tray that owns the selection, builds a window on the visual that tray names
 * and sends it a request. After that the tray is in charge: its reparent, resize and expose events
 * arrive through handle(), which updates mEmbedded, mWidth and mHeight and calls draw(). undock()
 * destroys the window, and it also comes first whenever the icon moves to a new tray. While mIcon
 * is None, a title or image that is set is only stored, for the next dock() to use.
 */
#include "Platform/Windowing/X11/XEmbedTrayIcon.hpp"

#include "Platform/Graphics/Resample.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tessaly::platform {

namespace {

constexpr long kTrayRequestDock = 0;
constexpr unsigned long kXEmbedVersion = 0;
constexpr unsigned long kXEmbedMapped = 1;

// Gives none when the property is missing, has another type or is not in 32-bit format. Xlib hands
// format 32 data back as an array of unsigned long, also where long has 64 bits, which is why the
// bytes are read through that type.
std::optional<unsigned long> trayCardinal(Display* display, ::Window window, Atom property,
                                          Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 1)
        value = *reinterpret_cast<const unsigned long*>(data);
    // Xlib can return a buffer even for an empty property, so freeing depends on the pointer alone
    // and not on whether a value was accepted.
    if (data) XFree(data);
    return value;
}

bool serverHasRender(Display* display) {
    int event = 0, error = 0;
    return XRenderQueryExtension(display, &event, &error);
}

} // namespace

// The side is raised to at least 1 because X refuses windows of zero width or height. The tray's
// selection is named per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
XEmbedTrayIcon::XEmbedTrayIcon(Display* display, int screen, int side, ClickHandler onClick)
    : mDisplay(display), mScreen(screen), mRoot(RootWindow(display, screen)),
      mSide(std::max(1, side)), mOnClick(std::move(onClick)) {
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    mSelection = XInternAtom(display, selection.c_str(), False);
    mOpcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    mManagerMessage = XInternAtom(display, "MANAGER", False);
    mXEmbed = XInternAtom(display, "_XEMBED", False);
    mXEmbedInfo = XInternAtom(display, "_XEMBED_INFO", False);
    mOrientation = XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False);
    mVisualProperty = XInternAtom(display, "_NET_SYSTEM_TRAY_VISUAL", False);
}

// A docked icon is taken down with requests on mDisplay, so the connection must still be open at
// this point.
XEmbedTrayIcon::~XEmbedTrayIcon() {
    undock();
}

// mWanted is stored before dock() runs, because dock() returns at once while it is false. The
// flush sends the requests undock() leaves in Xlib's buffer.
void XEmbedTrayIcon::setWanted(bool wanted) {
    if (wanted == mWanted) return;
    mWanted = wanted;
    if (wanted)
        dock();
    else
        undock();
    XFlush(mDisplay);
}

// The picture is fitted into the window as it is now. Its proportions only affect the size asked
// for at the next dock().
void XEmbedTrayIcon::setImage(const Bitmap& image) {
    mImage = image;
    draw();
}

void XEmbedTrayIcon::setTitle(const std::string& title) {
    mTitle = title;
    if (mIcon) XStoreName(mDisplay, mIcon, mTitle.c_str());
}

// With a side of 22 and a 44x22 picture the aspect is 2: a horizontal tray is asked for 44x22, a
// vertical one for 22x11. Very flat or narrow pictures still get one pixel in each direction.
X11Desktop::PixelBox XEmbedTrayIcon::requestedSize() const {
    // The tray's thickness is the side; the length along it follows the picture's proportions.
    const double aspect = mImage.isEmpty() ? 1.0 : double(mImage.width()) / mImage.height();
    if (mVertical) return {0, 0, mSide, std::max(1, int(std::lround(mSide / aspect)))};
    return {0, 0, std::max(1, int(std::lround(mSide * aspect))), mSide};
}

// Does nothing while a window exists, so a move to another tray has to call undock() first. On
// return the icon is only requested: isDocked() stays false until a ReparentNotify shows that the
// tray took the window.
void XEmbedTrayIcon::dock() {
    if (!mWanted || mIcon) return;
    // The server is held while the owner is read and watched, so a tray that goes in between is
    // still heard going.
    XGrabServer(mDisplay);
    mManager = XGetSelectionOwner(mDisplay, mSelection);
    // StructureNotifyMask brings the DestroyNotify that tells handle() the tray has gone, and
    // PropertyChangeMask brings changes of its orientation.
    if (mManager) XSelectInput(mDisplay, mManager, StructureNotifyMask | PropertyChangeMask);
    XUngrabServer(mDisplay);
    if (!mManager) return; // docks when a tray announces itself

    // Read before requestedSize(), which depends on it. A tray without the property counts as
    // horizontal.
    mVertical = trayCardinal(mDisplay, mManager, mOrientation, XA_CARDINAL).value_or(0) == 1;
    // The tray's visual: an ARGB one is blended by the tray; otherwise the icon is drawn over the
    // tray's own background (the parent's, through a parent-relative background).
    mVisual = DefaultVisual(mDisplay, mScreen);
    mDepth = DefaultDepth(mDisplay, mScreen);
    // Only a visual of depth 32 replaces the screen's default. An unknown id or another depth
    // leaves the defaults set above in place.
    if (const auto id = trayCardinal(mDisplay, mManager, mVisualProperty, AnyPropertyType)) {
        XVisualInfo wanted{};
        wanted.visualid = VisualID(*id);
        int count = 0;
        if (XVisualInfo* found = XGetVisualInfo(mDisplay, VisualIDMask, &wanted, &count)) {
            if (count > 0 && found->depth == 32) {
                mVisual = found->visual;
                mDepth = 32;
            }
            XFree(found);
        }
    }
    XSetWindowAttributes attributes{};
    unsigned long mask = CWEventMask;
    attributes.event_mask =
        ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask;
    // A window whose depth or visual differs from its parent's needs its own colormap and border
    // pixel, or XCreateWindow fails with BadMatch. Background pixel 0 is fully transparent in
    // ARGB.
    if (mDepth == 32) {
        mColormap = XCreateColormap(mDisplay, mRoot, mVisual, AllocNone);
        attributes.colormap = mColormap;
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        mask |= CWColormap | CWBackPixel | CWBorderPixel;
    } else {
        attributes.background_pixmap = ParentRelative;
        mask |= CWBackPixmap;
    }
    // This is only the size asked for. Once the tray resizes the window, ConfigureNotify
    // overwrites mWidth and mHeight.
    const auto size = requestedSize();
    mWidth = size.width;
    mHeight = size.height;
    mIcon = XCreateWindow(mDisplay, mRoot, 0, 0, unsigned(mWidth), unsigned(mHeight), 0, mDepth,
                          InputOutput, mVisual, mask, &attributes);
    mEmbedded = false;
    XStoreName(mDisplay, mIcon, mTitle.c_str());
    XClassHint hint{const_cast<char*>("tessaly"), const_cast<char*>("tessaly")};
    XSetClassHint(mDisplay, mIcon, &hint);
    // Held in an unsigned long because Xlib reads format 32 properties as an array of longs; a
    // pointer to a 4-byte integer would be read past its end on 64-bit systems.
    const unsigned long pid = unsigned(::getpid());
    XChangeProperty(mDisplay, mIcon, XInternAtom(mDisplay, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    // Mapped by the tray once it has embedded the icon.
    const unsigned long info[] = {kXEmbedVersion, kXEmbedMapped};
    // Set before the dock request goes out, so the tray finds it when it looks at the window.
    XChangeProperty(mDisplay, mIcon, mXEmbedInfo, mXEmbedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);

    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = mManager;
    request.xclient.message_type = mOpcode;
    request.xclient.format = 32;
    request.xclient.data.l[0] = CurrentTime;
    request.xclient.data.l[1] = kTrayRequestDock;
    request.xclient.data.l[2] = long(mIcon);
    // With an empty event mask the server delivers the message to the client that created the
    // manager window, which is the tray itself.
    XSendEvent(mDisplay, mManager, False, NoEventMask, &request);
    XFlush(mDisplay);
}

// Each handle is tested and then reset, so a second call does nothing. mManager and mWanted stay
// as they are: the tray is still watched, and a later dock() can put the icon back.
void XEmbedTrayIcon::undock() {
    if (mIcon) XDestroyWindow(mDisplay, mIcon);
    if (mColormap) XFreeColormap(mDisplay, mColormap);
    mIcon = None;
    mColormap = None;
    mEmbedded = false;
}

// None also while the icon is embedded but hidden. The position in the window's attributes is
// relative to the tray's window, so the corner is translated to root coordinates.
std::optional<X11Desktop::PixelBox> XEmbedTrayIcon::box() const {
    if (!isDocked()) return std::nullopt;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(mDisplay, mIcon, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    int x = 0, y = 0;
    ::Window child = None;
    if (!XTranslateCoordinates(mDisplay, mIcon, mRoot, 0, 0, &x, &y, &child)) return std::nullopt;
    return X11Desktop::PixelBox{x, y, attributes.width, attributes.height};
}

void XEmbedTrayIcon::draw() {
    if (!mIcon || mWidth <= 0 || mHeight <= 0) return;
    std::optional<Bitmap> picture;
    if (!mImage.isEmpty()) {
        // The smaller ratio keeps the whole picture visible. A 64x32 picture in a 22x22 icon gets
        // scale 0.34375, so it becomes 22x11 and sits 5.5 pixels down.
        const double scale =
            std::min(double(mWidth) / mImage.width(), double(mHeight) / mImage.height());
        const double width = mImage.width() * scale, height = mImage.height() * scale;
        picture = resampled(mImage, {0, 0, double(mImage.width()), double(mImage.height())},
                            {(mWidth - width) / 2, (mHeight - height) / 2, width, height}, mWidth,
                            mHeight);
    }
    // A transparent picture is painted instead of returning early, so that an image drawn before
    // is wiped from the icon.
    if (!picture) {
        picture = Bitmap(mWidth, mHeight);
        picture->fill({0, 0, 0, 0});
    }
    // Premultiplied BGRA is ARGB32 in the least significant byte first.
    XImage* image = XCreateImage(mDisplay, mVisual, 32, ZPixmap, 0,
                                 reinterpret_cast<char*>(picture->bytes().data()), unsigned(mWidth),
                                 unsigned(mHeight), 32, int(picture->bytesPerRow()));
    if (!image) return;
    image->byte_order = LSBFirst;
    // The pixmap has 32 bits even when the icon does not, which keeps the alpha channel for
    // blending. The GC is made on the pixmap because XPutImage needs both to have the same depth.
    const Pixmap pixmap = XCreatePixmap(mDisplay, mIcon, unsigned(mWidth), unsigned(mHeight), 32);
    GC gc = XCreateGC(mDisplay, pixmap, 0, nullptr);
    XPutImage(mDisplay, pixmap, gc, image, 0, 0, 0, 0, unsigned(mWidth), unsigned(mHeight));
    // XDestroyImage would free this pointer together with the structure, but the memory belongs to
    // `picture`.
    image->data = nullptr; // the bitmap's
    XDestroyImage(image);
    if (serverHasRender(mDisplay)) {
        const Picture source = XRenderCreatePicture(
            mDisplay, pixmap, XRenderFindStandardFormat(mDisplay, PictStandardARGB32), 0, nullptr);
        const Picture target = XRenderCreatePicture(
            mDisplay, mIcon, XRenderFindVisualFormat(mDisplay, mVisual), 0, nullptr);
        // On an ARGB icon the picture is all there is; otherwise it goes over the tray's
        // background.
        if (mDepth != 32) XClearArea(mDisplay, mIcon, 0, 0, 0, 0, False);
        XRenderComposite(mDisplay, mDepth == 32 ? PictOpSrc : PictOpOver, source, None, target, 0,
                         0, 0, 0, 0, 0, unsigned(mWidth), unsigned(mHeight));
        XRenderFreePicture(mDisplay, target);
        XRenderFreePicture(mDisplay, source);
    } else if (mDepth == 32) {
        XCopyArea(mDisplay, pixmap, mIcon, gc, 0, 0, unsigned(mWidth), unsigned(mHeight), 0, 0);
    }
    XFreeGC(mDisplay, gc);
    XFreePixmap(mDisplay, pixmap);
    XFlush(mDisplay);
}

// The first switch runs with or without an icon, because a tray may announce itself while there is
// none. The second concerns the icon's own window and is reached only when it exists. News of the
// tray's window returns false even after it was acted on, since others may want the event too.
bool XEmbedTrayIcon::handle(const XEvent& event) {
    switch (event.type) {
    case ClientMessage:
        // A tray took the selection (a new one, or one that restarted): the icon goes to it.
        if (event.xclient.window == mRoot && event.xclient.message_type == mManagerMessage &&
            Atom(event.xclient.data.l[1]) == mSelection) {
            // undock() has to come first, as dock() returns early while mIcon is set. If the icon
            // is not wanted, dock() leaves it undocked.
            undock();
            dock();
            return true;
        }
        // The tray's XEmbed messages (embedded, focus, activation) need no answer.
        return mIcon && event.xclient.window == mIcon;
    case DestroyNotify:
        // The tray went: the X server has handed the icon back to the root, where it must not
        // stay. It docks again when a tray announces itself.
        if (mManager && event.xdestroywindow.window == mManager) {
            mManager = None;
            undock();
            XFlush(mDisplay);
        }
        return false;
    case PropertyNotify:
        // The new orientation is only stored; it counts when dock() next works out a size.
        if (mManager && event.xproperty.window == mManager && event.xproperty.atom == mOrientation)
            mVertical =
                trayCardinal(mDisplay, mManager, mOrientation, XA_CARDINAL).value_or(0) == 1;
        return false;
    default:
        break;
    }
    if (!mIcon) return false;
    switch (event.type) {
    case ReparentNotify:
        if (event.xreparent.window != mIcon) return false;
        // A parent other than the root means that a tray has taken the window; being handed back
        // to the root clears the flag.
        mEmbedded = event.xreparent.parent != mRoot;
        return true;
    case ConfigureNotify:
        if (event.xconfigure.window != mIcon) return false;
        // Moves arrive as ConfigureNotify too, and an unchanged size needs no redraw.
        if (event.xconfigure.width != mWidth || event.xconfigure.height != mHeight) {
            mWidth = event.xconfigure.width;
            mHeight = event.xconfigure.height;
            draw();
        }
        return true;
    case Expose:
        if (event.xexpose.window != mIcon) return false;
        // The count says how many Expose events of the same series still follow, so one repaint at
        // the last of them is enough.
        if (event.xexpose.count == 0) draw();
        return true;
    case MapNotify:
        return event.xmap.window == mIcon;
    case UnmapNotify:
        return event.xunmap.window == mIcon;
    case ButtonPress:
        return event.xbutton.window == mIcon;
    case ButtonRelease: {
        if (event.xbutton.window != mIcon) return false;
        const auto& button = event.xbutton;
        // X keeps sending pointer events to the window where the button went down, so a release
        // can lie outside it. Ignoring those lets the user cancel a click by dragging away. In a
        // 22 pixel wide icon, x from 0 to 21 is inside.
        const bool inside =
            button.x >= 0 && button.y >= 0 && button.x < mWidth && button.y < mHeight;
        if (inside && (button.button == Button1 || button.button == Button3) && mOnClick)
            if (const auto where = box())
                mOnClick(*where, button.x_root, button.y_root, button.button == Button3);
        return true;
    }
    default:
        return false;
    }
}

} // namespace tessaly::platform
