/*
 * Draws a small picture of a display in layers: first the content, then, if asked, a bezel with a
 * laptop base or a monitor stand. The content is the given picture, a cached thumbnail of
 * `source`, or a gradient with a symbol. File presence and thumbnails may arrive late, so body()
 * draws what it has and subscribes to whatever is still awaited, which leads to another build.
 */
#include "TessalyApp/Settings/DisplayMiniature.hpp"

#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewNode.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"

#include <filesystem>

namespace tessaly {

using namespace platform;

namespace {

// A miniature is at most a few hundred pixels wide.
constexpr int kThumbnailPixels = 480;

} // namespace

AnyView DisplayMiniature::body(ViewContext& cx) const {
    auto picture = this->picture;
    // A wallpaper's thumbnail, or the desktop's own picture where the desktop shows one.
    const bool drawsPicture = shows == Shows::wallpaper || shows == Shows::own;
    if (!picture && source && thumbnails && drawsPicture) {
        // Whether the file is there is asked of the cache's presence, on a worker: while its disk
        // has not answered, the miniature shows its plain face and is built again once it does.
        auto& presence = *thumbnails->presence();
        // Three answers are possible: there, not there, or not known yet. A file known to be
        // missing takes neither branch below and leaves the drawn face, with nothing to wait for.
        const auto present = presence.exists(source->url);
        if (present == true) {
            cx.observe(*thumbnails);
            // On screen the thumbnail may come later, which the observation above picks up; an
            // offscreen drawing takes the imageNow path instead.
            picture = cx.environment().isOffscreen ? thumbnails->imageNow(*source, kThumbnailPixels)
                                                   : thumbnails->image(*source, kThumbnailPixels);
        } else if (!present) {
            // The node owns this subscription, so the handler holds the node weakly: a strong
            // pointer would make a cycle and keep the node alive.
            cx.node().observations().push_back(
                presence.changes.sink([weak = cx.node().weak_from_this()] {
                    if (const auto node = weak.lock()) node->setNeedsRebuild();
                }));
        }
    }
    // Chosen even when a picture is at hand, but drawn only without one.
    ShapeStyle fill;
    std::string mark;
    switch (shows) {
    case Shows::wallpaper:
        fill = LinearGradientStyle{.stops = {{0, Color::rgb8(88, 112, 196)}, {1, Color::rgb8(214, 120, 150)}}};
        mark = "photo";
        break;
    case Shows::sky:
        fill = LinearGradientStyle{.stops = {{0, Color::rgb8(70, 130, 210)}, {1, Color::rgb8(190, 215, 240)}}};
        mark = "sun.horizon";
        break;
    case Shows::own:
        fill = LinearGradientStyle{.stops = {{0, Color::rgb8(120, 124, 132)}, {1, Color::rgb8(170, 174, 180)}}};
        mark = "desktop";
        break;
    case Shows::off:
        fill = Color::rgb8(38, 38, 42);
        mark = "slash.circle";
        break;
    }
    // `drawsPicture` counts here too: a picture passed in by the caller is ignored for the sky and
    // for a display that is off.
    AnyView content = picture && drawsPicture
                          ? AnyView(Image(picture).resizable().scaledToFill()).frame(Frame::fill()).clipped()
                          : ZStack({Rectangle().fill(fill),
                                    Symbol(mark).font(Font::system(device ? screen.height * 0.28 : 22)).foreground(
                                        Color::white(0.8f))});
    if (!device) return content;
    // The 3-point bezel makes a 120 x 78 screen 126 x 84, and the outer corner radius of 6 is the
    // inner 3 plus that bezel.
    const AnyView glass = content.clipShape(RoundedRectangle(3))
                              .frame(Frame::size(screen.width, screen.height))
                              .padding(3)
                              .background(RoundedRectangle(6).fill(Color::rgb8(28, 28, 30)));
    // The base is 22 points wider than the screen: 142 for 120, so it juts out 8 points on each
    // side of the bezel.
    if (laptop)
        return VStack(HAlign::center, 0,
                      {glass, RoundedRectangle(2).fill(Glass::dim).frame(Frame::size(screen.width + 22, 5))});
    return VStack(HAlign::center, 0,
                  {glass, Rectangle().fill(Glass::dim).frame(Frame::size(10, 8)),
                   RoundedRectangle(2).fill(Glass::dim).frame(Frame::size(screen.width * 0.3, 3))});
}

} // namespace tessaly
