#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {
class MainLoop;
}

namespace tessaly {

// Which of the settings window's own buttons show, in which order, at which end of its title
// strip: the desktop's own choice, as GTK applications follow it.
struct WindowButtonLayout {
    enum class Button { close, minimize, maximize };
    std::vector<Button> leading;  // at the left end, left to right
    std::vector<Button> trailing; // at the right end, left to right
    bool operator==(const WindowButtonLayout&) const = default;

    // Close alone at the right: what a desktop that says nothing gets.
    static WindowButtonLayout standard() { return {{}, {Button::close}}; }

    // GTK's form, "icon,menu:minimize,maximize,close": the buttons before the colon lead, those
    // after it trail; names it does not draw (icon, menu, appmenu, spacer) are skipped. None when
    // the text has no colon.
    static std::optional<WindowButtonLayout> fromGtk(std::string_view text);
    // Xfwm's form, "O|HMC": letters before the bar (the title) lead, after it trail; H hides
    // (minimises), M maximises, C closes, others are skipped. None when the text has no bar.
    static std::optional<WindowButtonLayout> fromXfwm(std::string_view text);

    // Where the desktop states it: the XSETTINGS "Gtk/DecorationLayout" of the display (read
    // afresh where `xsettings` is not set), else GNOME's "button-layout"
    // (org.gnome.desktop.wm.preferences), else Xfce's window manager's "/general/button_layout";
    // else standard(). None of them answering falls through to the next; a GNOME or Xfce reader
    // left out says nothing. `ready`, where set, says whether the GNOME and Xfce readers have
    // their answers.
    struct Sources {
        std::function<std::optional<std::string>()> xsettings;
        std::function<std::optional<std::string>()> gnome;
        std::function<std::optional<std::string>()> xfce;
        std::function<bool()> ready;
    };
    // Takes each reader's answer in turn.
    static WindowButtonLayout desktop(const Sources& sources = {});
    // The same without waiting for a program: the layout at once where the display's XSETTINGS,
    // or readers that answer without waiting, give it; else none, while GNOME's and Xfce's tools
    // run as children, and `done` gets the layout on `loop` once they have answered (standard()
    // where none does, or they hang). Main thread.
    static std::optional<WindowButtonLayout> ask(platform::MainLoop& loop, const Sources& sources,
                                                 std::function<void(WindowButtonLayout)> done);
    // Sources whose GNOME and Xfce answers are asked for from now on, of the programs as children
    // answering through `loop` (each takes tens of milliseconds), for the window made a little
    // later: ready() once both have answered, and until then ask() asks the programs itself. The
    // display's XSETTINGS is read as usual. Main thread.
    static Sources readAhead(platform::MainLoop& loop);
};

} // namespace tessaly
