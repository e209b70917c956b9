// The settings window's own buttons follow the desktop's button layout: GTK's and Xfwm's forms,
// the XSETTINGS property they are read from, and the order of the sources.
#include "TessalyApp/SettingsWindow/WindowButtonLayout.hpp"

#include "Platform/Windowing/X11/XSettings.hpp"
#include "tests/TessalyApp/SettingsWindow/XSettingsProperty.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace tessaly {
namespace {

using LayoutButton = WindowButtonLayout::Button;

// Each table pairs a text with the layout it must give, and the loop prints the text when a pair
// fails. A nullopt means the text is no layout at all, which differs from the empty layout that
// ":" gives.
TEST(WindowButtonLayout, ReadsGtkAndXfwmLayouts) {
    struct Case {
        const char* text;
        std::optional<WindowButtonLayout> layout;
    };
    // The colon splits left from right and is required. Blanks are trimmed, and names without a
    // button here (appmenu, icon, menu, spacer) are dropped without spoiling the rest, so " close
    // :spacer, minimize" gives close on the left and minimize on the right.
    const Case gtk[] = {
        {"appmenu:close", WindowButtonLayout{{}, {LayoutButton::close}}},
        {"close,minimize,maximize:", WindowButtonLayout{{LayoutButton::close, LayoutButton::minimize, LayoutButton::maximize}, {}}},
        {"icon,menu:minimize,maximize,close", WindowButtonLayout{{}, {LayoutButton::minimize, LayoutButton::maximize, LayoutButton::close}}},
        {" close :spacer, minimize", WindowButtonLayout{{LayoutButton::close}, {LayoutButton::minimize}}},
        {":", WindowButtonLayout{}},
        {"close", std::nullopt},
    };
    for (const auto& c : gtk) EXPECT_EQ(WindowButtonLayout::fromGtk(c.text), c.layout) << c.text;
    // One letter stands for one button: H minimizes, M maximizes, C closes, and O adds nothing.
    // The bar takes the colon's place and is just as necessary.
    const Case xfwm[] = {
        {"O|HMC", WindowButtonLayout{{}, {LayoutButton::minimize, LayoutButton::maximize, LayoutButton::close}}},
        {"CHM|", WindowButtonLayout{{LayoutButton::close, LayoutButton::minimize, LayoutButton::maximize}, {}}},
        {"|C", WindowButtonLayout{{}, {LayoutButton::close}}},
        {"OHMC", std::nullopt},
    };
    for (const auto& c : xfwm) EXPECT_EQ(WindowButtonLayout::fromXfwm(c.text), c.layout) << c.text;
}

// XSETTINGS first, then GNOME, then Xfce, then close alone at the right.
TEST(WindowButtonLayout, TakesTheFirstDesktopSourceThatAnswers) {
    const auto none = [] { return std::optional<std::string>(); };
    // The inner lambda holds its own copy of the text, because the source is called after says()
    // has returned.
    const auto says = [](std::string text) { return [text] { return std::optional<std::string>(text); }; };
    EXPECT_EQ(WindowButtonLayout::desktop({.xsettings = says("close:"), .gnome = says(":close"), .xfce = says("|C")}),
              (WindowButtonLayout{{LayoutButton::close}, {}}));
    // A source that answers with text that does not parse counts as silent: "garbled" has no
    // colon, so the GNOME answer is taken.
    EXPECT_EQ(WindowButtonLayout::desktop({.xsettings = says("garbled"), .gnome = says("close,maximize:"), .xfce = none}),
              (WindowButtonLayout{{LayoutButton::close, LayoutButton::maximize}, {}}));
    // The Xfce answer is read in the Xfwm form, while the other two use the GTK form.
    EXPECT_EQ(WindowButtonLayout::desktop({.xsettings = none, .gnome = none, .xfce = says("H|C")}),
              (WindowButtonLayout{{LayoutButton::minimize}, {LayoutButton::close}}));
    EXPECT_EQ(WindowButtonLayout::desktop({.xsettings = none, .gnome = none, .xfce = none}), WindowButtonLayout::standard());
}

TEST(XSettings, FindsAStringSettingInEitherByteOrder) {
    for (const bool big : {false, true}) {
        // With this layout the property is 156 bytes long and the layout is its last setting. The
        // longest cut below keeps 155 bytes and loses just the final padding byte, and even that
        // must give nothing.
        const auto bytes = testing::xsettingsProperty(big, "close,minimize:");
        EXPECT_EQ(platform::XSettings::stringIn(bytes, "Gtk/DecorationLayout"), "close,minimize:") << big;
        EXPECT_EQ(platform::XSettings::stringIn(bytes, "Net/ThemeName"), "Adwaita") << big;
        // The setting is there but holds an integer, so asking for it as a string gives nothing,
        // the same as a missing name.
        EXPECT_EQ(platform::XSettings::stringIn(bytes, "Net/DoubleClickTime"), std::nullopt) << big;
        EXPECT_EQ(platform::XSettings::stringIn(bytes, "Gtk/Missing"), std::nullopt) << big;
        // Cut anywhere, the property gives nothing rather than reading past its end.
        for (std::size_t size = 0; size < bytes.size(); size += 5)
            EXPECT_EQ(platform::XSettings::stringIn(std::span(bytes).first(size), "Gtk/DecorationLayout"), std::nullopt);
    }
}

// A settings manager on a real X server (the owner of _XSETTINGS_S0) says the buttons lead with
// close: that is what the settings window takes.
TEST(XSettings, ReadsTheSettingsManagerOfTheDisplay) {
    testing::XvfbSession x({.width = 640, .height = 480, .compositor = false});
    if (!x.isRunning()) GTEST_SKIP() << "no X server: " << x.failure();
    Display* display = XOpenDisplay(x.display().c_str());
    ASSERT_NE(display, nullptr);
    // The window is not mapped; it exists to own the selection and to carry the property.
    const ::Window manager = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    const auto bytes = testing::xsettingsProperty(false, "close,maximize:");
    // Format 8 makes X pass the bytes on unswapped, so the reader has to follow the byte order
    // named in the first byte.
    XChangeProperty(display, manager, settings, settings, 8, PropModeReplace, bytes.data(), int(bytes.size()));
    // Ownership comes after the property, so whoever finds the owner also finds its settings.
    XSetSelectionOwner(display, XInternAtom(display, "_XSETTINGS_S0", False), manager, CurrentTime);
    // The reader uses another connection, so the server must have handled these requests before it
    // looks.
    XSync(display, False);

    const char* before = std::getenv("DISPLAY");
    // Copied, since setenv may invalidate the pointer that getenv returned.
    const std::string saved = before ? before : "";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    EXPECT_EQ(platform::XSettings::string("Gtk/DecorationLayout"), "close,maximize:");
    const auto none = [] { return std::optional<std::string>(); };
    // The XSETTINGS source is left at its default, which reads the display; the other two are
    // silenced so that the host's desktop cannot answer.
    EXPECT_EQ(WindowButtonLayout::desktop({.gnome = none, .xfce = none}),
              (WindowButtonLayout{{LayoutButton::close, LayoutButton::maximize}, {}}));
    if (before) ::setenv("DISPLAY", saved.c_str(), 1);
    else ::unsetenv("DISPLAY");
    // Closing the connection destroys the window and gives up the selection, so it comes after the
    // reads.
    XCloseDisplay(display);
}

} // namespace
} // namespace tessaly
