/*
 * Keeps a colour as hue, saturation, brightness and alpha and builds the controls that edit it. An
 * edit writes those numbers and goes through changed(), which raises the revision, gives an
 * existing host a new tree and then calls the action. The same content serves an off-screen host
 * or, once orderFront() finds a window server, the window's host. The test hooks send pointer and
 * key events to whichever host is current, so they take the same path as a user's input.
 */
#include "Platform/UI/ColorPanel.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/TextField.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaly::platform {

namespace {

constexpr double kSliderHeight = 18;
constexpr double kPadding = 10;

// Alpha is left out. The buffer is exactly '#', six digits and the closing null.
std::string hexOf(Color color) {
    const Rgba8 c = color.toRgba8();
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", c.r, c.g, c.b);
    return buffer;
}

// Takes six hex digits with or without one leading '#', and gives none for anything else. The
// check comes before std::stoul, which throws on text it can't convert. "#FF8000" becomes 0xFF8000
// and the shifts give 255, 128 and 0.
std::optional<Color> colorOfHex(std::string text) {
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    const unsigned long value = std::stoul(text, nullptr, 16);
    return Color::rgb8(int(value >> 16) & 0xFF, int(value >> 8) & 0xFF, int(value) & 0xFF);
}

// A horizontal track that a drag (or click) sets from 0 to 1.
AnyView track(ShapeStyle fill, double fraction, std::function<void(double, bool)> set) {
    // The knob is 3 points wide, so fraction 1 puts its left edge at 197 of 200 and it stays
    // within the track. A drag beyond either end is clamped; the flag given to `set` says whether
    // the drag has ended.
    return ZStack(Align::leading(), {
               RoundedRectangle(4).fill(std::move(fill)).overlay(RoundedRectangle(4).strokeBorder(Color::black(0.2f))),
               Rectangle().fill(Color::white()).frame({.width = 3, .height = kSliderHeight}).shadow({.radius = 1})
                   .offset(fraction * (ColorPanel::kFieldWidth - 3), 0),
           })
        .frame({.width = ColorPanel::kFieldWidth, .height = kSliderHeight})
        .contentShape(Rectangle())
        .onDrag({.minimumDistance = 0},
                [set](const DragValue& drag) { set(std::clamp(drag.location.x / ColorPanel::kFieldWidth, 0.0, 1.0), false); },
                [set](const DragValue& drag) { set(std::clamp(drag.location.x / ColorPanel::kFieldWidth, 0.0, 1.0), true); });
}

struct PanelView {
    ColorPanel* panel;
    std::shared_ptr<int> revision; // rebuilt when the colour changes
    int seen;
    std::function<AnyView()> make;
    // Compares the revision copied at creation: the shared counter is the same object on both
    // sides and would always look equal, and `make` can't be compared.
    bool operator==(const PanelView& other) const { return seen == other.seen && panel == other.panel; }
    AnyView body(ViewContext&) const { return make(); }
};

} // namespace

HSB hsbFromColor(Color color) {
    const double r = color.r, g = color.g, b = color.b;
    const double high = std::max({r, g, b}), low = std::min({r, g, b}), delta = high - low;
    HSB hsb{.hue = 0, .saturation = high > 0 ? delta / high : 0, .brightness = high};
    if (delta > 0) {
        // Hue in sixths of the circle, measured from the largest channel: red at 0, green at 2,
        // blue at 4. For (1, 0, 0.5) this is -0.5, then -0.083 after the division, wrapped to
        // 0.917.
        double h = high == r ? (g - b) / delta : high == g ? 2 + (b - r) / delta : 4 + (r - g) / delta;
        h /= 6;
        if (h < 0) h += 1;
        hsb.hue = h;
    }
    return hsb;
}

Color colorFromHSB(HSB hsb, double alpha) {
    // The fmod turns hue 1 into 0, the same red, so the sector stays within 0 to 5.
    const double h = std::fmod(std::clamp(hsb.hue, 0.0, 1.0) * 6, 6.0), s = std::clamp(hsb.saturation, 0.0, 1.0),
                 v = std::clamp(hsb.brightness, 0.0, 1.0);
    const int sector = int(std::floor(h));
    // `f` is the way through the sector; q falls and t rises along it. Hue 0.25 at full saturation
    // and brightness gives h = 1.5, sector 1, f = 0.5 and q = 0.5, hence (0.5, 1, 0).
    const double f = h - sector, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    return Color::rgb(float(r), float(g), float(b), float(alpha));
}

ColorPanel& ColorPanel::shared() {
    static ColorPanel* panel = new ColorPanel();
    return *panel;
}

ColorPanel::ColorPanel() = default;

// Hiding the opacity also makes the colour opaque. The action is not called for this.
void ColorPanel::setShowsAlpha(bool shows) {
    mShowsAlpha = shows;
    if (!shows) mAlpha = 1;
    ++*mRevision;
    // Only a host that exists is refreshed; host() would otherwise create one here.
    if (mOffscreenHost || mWindow) host().setRoot(content());
}

Color ColorPanel::color() const {
    return colorFromHSB({.hue = mHue, .saturation = mSaturation, .brightness = mBrightness}, mAlpha);
}

void ColorPanel::setColor(Color color) {
    const HSB hsb = hsbFromColor(color);
    // A grey keeps the hue the field showed, so dragging its saturation back finds it again.
    if (hsb.saturation > 0 && hsb.brightness > 0) mHue = hsb.hue;
    mSaturation = hsb.saturation;
    mBrightness = hsb.brightness;
    mAlpha = mShowsAlpha ? color.a : 1;
    changed(false, true);
}

// The new tree is set before the action runs, so the action sees controls that match the colour.
// An action that calls setColor() is called again from within that call.
void ColorPanel::changed(bool fromDrag, bool dragEnded) {
    ++*mRevision;
    if (mOffscreenHost || mWindow) host().setRoot(content());
    // Only the unfinished steps of a drag are held back, and only when not continuous; the drag's
    // end and setColor() always get through.
    if (fromDrag && !dragEnded && !mContinuous) return;
    if (mAction) mAction(*this);
}

void ColorPanel::setWindowServer(std::shared_ptr<WindowServer> server) {
    if (server == mServer.lock()) return;
    // The panel moves to the new server when it is next shown.
    if (mWindow) mWindow->window()->close();
    mWindow.reset();
    mServer = std::move(server);
}

ViewHost& ColorPanel::host() {
    if (mWindow) return mWindow->host();
    if (!mOffscreenHost) {
        // The off-screen host runs on this loop, which is declared before it in the class and so
        // is destroyed after it.
        if (!mStillLoop) mStillLoop = std::make_unique<MainLoop>(MainLoop::ClockKind::manual);
        mOffscreenHost = std::make_unique<ViewHost>(content(), Environment{}, *mStillLoop);
        // Sized to its content and updated at once, so that the controls have frames to be looked
        // up and hit.
        mOffscreenHost->setSize(mOffscreenHost->sizeThatFits({}));
        mOffscreenHost->update();
    }
    return *mOffscreenHost;
}

void ColorPanel::orderFront() {
    mVisible = true;
    if (auto server = mServer.lock(); server && !mWindow) {
        // The colour lives in the panel, not in a host, so nothing of it is lost when the window's
        // host takes over.
        mOffscreenHost.reset();
        // A throwaway host that only measures the content, to size the window before it is made.
        ViewHost measure(content(), Environment{}, server->mainLoop());
        const Size size = measure.sizeThatFits({});
        mWindow = HostingWindow::make(server, Rect{80, 80, size.width, size.height}, content(),
                                      {.kind = WindowKind::panel, .styleMask = WindowStyle::kTitled | WindowStyle::kClosable});
    }
    if (mWindow) mWindow->window()->orderFront();
}

void ColorPanel::close() {
    mVisible = false;
    // The window is kept, and orderFront() shows the same one again.
    if (mWindow) mWindow->window()->orderOut();
}

AnyView ColorPanel::content() {
    ColorPanel* self = this;
    return AnyView(PanelView{this, mRevision, *mRevision, [self] {
        const HSB current{.hue = self->mHue, .saturation = self->mSaturation, .brightness = self->mBrightness};
        // Hue runs left to right and saturation from 1 at the top to 0 at the bottom. A point at
        // (50, 35) in the 200 by 140 field gives hue 0.25 and saturation 0.75; brightness is
        // untouched.
        auto setField = [self](Point at, bool ended) {
            self->mHue = std::clamp(at.x / kFieldWidth, 0.0, 1.0);
            self->mSaturation = std::clamp(1 - at.y / kFieldHeight, 0.0, 1.0);
            self->changed(true, ended);
        };
        std::vector<StyleStop> hues;
        // Between neighbouring sixths only one channel changes, and linearly, so seven stops are
        // enough for the whole circle; the first and last are both red.
        for (int i = 0; i <= 6; ++i)
            hues.push_back({.location = i / 6.0, .color = colorFromHSB({.hue = i / 6.0, .saturation = 1, .brightness = 1})});
        // Hues lie at the bottom, then white for lost saturation, then black for lost brightness,
        // then the ring, moved by half its 10 points to centre on the current colour.
        // dragInField() finds this view by its id.
        const AnyView field =
            ZStack(Align::topLeading(), {
                       Rectangle().fill(LinearGradientStyle{.stops = hues, .start = UnitPoint::leading(), .end = UnitPoint::trailing()}),
                       Rectangle().fill(LinearGradientStyle{.stops = {{.location = 0, .color = Color::white(0)},
                                                                       {.location = 1, .color = Color::white(1)}}}),
                       Rectangle().fill(Color::black(float(1 - current.brightness))),
                       Circle().strokeBorder(Color::white(), {.lineWidth = 2}).frame({.width = 10, .height = 10})
                           .offset(current.hue * kFieldWidth - 5, (1 - current.saturation) * kFieldHeight - 5),
                   })
                .frame({.width = kFieldWidth, .height = kFieldHeight})
                .clipped()
                .contentShape(Rectangle())
                .onDrag({.minimumDistance = 0}, [setField](const DragValue& d) { setField(d.location, false); },
                        [setField](const DragValue& d) { setField(d.location, true); })
                .id("field");
        // The bright end shows the current hue and saturation at full brightness, so this track is
        // recoloured as the field changes.
        const AnyView brightness = track(
            LinearGradientStyle{.stops = {{.location = 0, .color = Color::black()},
                                          {.location = 1, .color = colorFromHSB({current.hue, current.saturation, 1})}},
                                .start = UnitPoint::leading(), .end = UnitPoint::trailing()},
            current.brightness, [self](double value, bool ended) {
                self->mBrightness = value;
                self->changed(true, ended);
            }).id("brightness");
        std::vector<AnyView> rows{field, brightness};
        if (self->mShowsAlpha)
            rows.push_back(track(LinearGradientStyle{.stops = {{.location = 0, .color = Color::clear()},
                                                               {.location = 1, .color = self->color().withAlpha(1)}},
                                                     .start = UnitPoint::leading(), .end = UnitPoint::trailing()},
                                 self->mAlpha, [self](double value, bool ended) {
                                     self->mAlpha = value;
                                     self->changed(true, ended);
                                 }).id("alpha"));
        // Typed text collects here and reaches the colour only on submit. Each build starts from
        // the current colour, which replaces what was typed.
        auto hex = std::make_shared<std::string>(hexOf(self->color()));
        rows.push_back(HStack(VAlign::center, 8, {
            Rectangle().fill(self->color()).frame({.width = 28, .height = 20}),
            TextField({.prompt = "#RRGGBB",
                       .text = Binding<std::string>([hex] { return *hex; }, [hex](const std::string& v) { *hex = v; }),
                       .onSubmit = [self, hex] {
                           // Six digits carry no opacity, so the current one is kept. Text that
                           // doesn't parse leaves the colour alone.
                           if (const auto parsed = colorOfHex(*hex)) self->setColor(parsed->withAlpha(float(self->mAlpha)));
                       }})
                .font(Font::monospaced(12))
                .padding(4)
                .background(RoundedRectangle(4).fill(Color::white()))
                .id("hex"),
        }));
        return VStack(HAlign::leading, 8, std::move(rows))
            .padding(kPadding)
            .background(Color::rgb8(236, 236, 236))
            .fixedSize();
    }});
}

void ColorPanel::dragInField(Point from, Point to, int steps) {
    ViewHost& h = host();
    h.update();
    const Rect frame = h.frameOf("field").value_or(Rect{kPadding, kPadding, kFieldWidth, kFieldHeight});
    // Flips y, since 1 means the top of the field: (0.5, 1) lands halfway along its upper edge.
    auto at = [&](Point unit) {
        return Point{frame.x + unit.x * frame.width, frame.y + (1 - unit.y) * frame.height};
    };
    h.pointerDown(at(from));
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        h.pointerMoved(at({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}));
        // Each move sets a new root through changed(), and the update brings the tree up to date
        // before the next event.
        h.update();
    }
    h.pointerUp(at(to));
    h.update();
}

void ColorPanel::enterHex(const std::string& hex) {
    ViewHost& h = host();
    h.update();
    const Rect frame = h.frameOf("hex").value_or(Rect{});
    h.pointerDown({frame.x + frame.width / 2, frame.y + frame.height / 2});
    h.pointerUp({frame.x + frame.width / 2, frame.y + frame.height / 2});
    h.update();
    // The click may leave the caret anywhere in the text, so it is deleted in both directions; 12
    // presses each way are more than the 7 characters of "#RRGGBB".
    for (int i = 0; i < 12; ++i) h.keyDown({.special = SpecialKey::deleteBackward});
    for (int i = 0; i < 12; ++i) h.keyDown({.special = SpecialKey::deleteForward});
    h.keyDown({.characters = hex});
    // Return runs the entry's onSubmit, which parses the text and calls setColor().
    h.keyDown({.special = SpecialKey::returnKey});
    h.update();
}

} // namespace tessaly::platform
