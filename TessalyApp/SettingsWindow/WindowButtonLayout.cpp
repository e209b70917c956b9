/*
 * Finds which window buttons the desktop puts on each side of a title bar. Sources are tried in a
 * fixed order, XSETTINGS, then GNOME's setting, then Xfce's, and the first text that parses wins,
 * with the standard layout as the last resort. The programs can be asked ahead of time, their
 * answers landing in shared state that the returned sources read, or on demand with the result
 * going to a callback. Parsing is kept apart from asking, so both routes read a text the same way.
 */
#include "TessalyApp/SettingsWindow/WindowButtonLayout.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/Windowing/X11/XSettings.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace tessaly {

namespace {

// Keeps the order of the names and skips those it does not know: "menu, close,minimize" gives
// close, minimize.
std::vector<WindowButtonLayout::Button> gtkButtons(std::string_view names) {
    std::vector<WindowButtonLayout::Button> buttons;
    while (!names.empty()) {
        const auto comma = names.find(',');
        // Without a comma `comma` is npos, and substr then takes the whole rest as the last name.
        std::string_view name = names.substr(0, comma);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name == "close") buttons.push_back(WindowButtonLayout::Button::close);
        else if (name == "minimize") buttons.push_back(WindowButtonLayout::Button::minimize);
        else if (name == "maximize") buttons.push_back(WindowButtonLayout::Button::maximize);
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
    }
    return buttons;
}

// One capital letter per button, others skipped: "SHMC" gives minimize, maximize, close.
std::vector<WindowButtonLayout::Button> xfwmButtons(std::string_view letters) {
    std::vector<WindowButtonLayout::Button> buttons;
    for (const char letter : letters) {
        if (letter == 'C') buttons.push_back(WindowButtonLayout::Button::close);
        else if (letter == 'H') buttons.push_back(WindowButtonLayout::Button::minimize);
        else if (letter == 'M') buttons.push_back(WindowButtonLayout::Button::maximize);
    }
    return buttons;
}

std::optional<std::filesystem::path> gnomeTool() { return platform::ProgramAnswer::onPath("gsettings"); }
std::optional<std::filesystem::path> xfceTool() { return platform::ProgramAnswer::onPath("xfconf-query"); }
const std::vector<std::string> kGnomeArguments = {"get", "org.gnome.desktop.wm.preferences", "button-layout"};
const std::vector<std::string> kXfceArguments = {"-c", "xfwm4", "-p", "/general/button_layout"};

// A settings program asked as a child, answering through the loop without the line end and
// GVariant's quotes; none at once without the tool.
void askProgram(platform::MainLoop& loop, const std::optional<std::filesystem::path>& tool,
                std::vector<std::string> arguments, std::function<void(std::optional<std::string>)> done) {
    // Answers through the loop here too, so callers can rely on `done` coming after this call has
    // returned.
    if (!tool) {
        loop.async([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    platform::ProgramAnswer::ask(loop, {.executable = *tool, .arguments = std::move(arguments)},
                                 [done = std::move(done)](std::optional<std::string> printed) {
                                     // Needed before parsing: with the quotes left on, the last
                                     // name in ':minimize,close' would be read as close' and
                                     // dropped.
                                     if (printed) printed = platform::ProgramAnswer::unquoted(std::move(*printed));
                                     done(std::move(printed));
                                 });
}

} // namespace

// Left of the colon is the left side. No colon means no layout, so the search goes on, while ":"
// alone is a valid layout without buttons and ends it.
std::optional<WindowButtonLayout> WindowButtonLayout::fromGtk(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return WindowButtonLayout{gtkButtons(text.substr(0, colon)), gtkButtons(text.substr(colon + 1))};
}

// The same rule with a bar: "O|HMC" gives nothing on the left and minimize, maximize, close on the
// right.
std::optional<WindowButtonLayout> WindowButtonLayout::fromXfwm(std::string_view text) {
    const auto bar = text.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    return WindowButtonLayout{xfwmButtons(text.substr(0, bar)), xfwmButtons(text.substr(bar + 1))};
}

WindowButtonLayout::Sources WindowButtonLayout::readAhead(platform::MainLoop& loop) {
    struct Answers {
        bool read = false;
        std::optional<std::string> gnome, xfce;
    };
    // Owned jointly by the callbacks and the returned sources, so an answer that comes after the
    // sources are dropped still has somewhere to go.
    const auto answers = std::make_shared<Answers>();
    // Xfce's program runs only when GNOME's gives no layout, as in desktop() (it may start
    // Xfce's settings service). Both are children answering through the loop: nothing waits for
    // them, and one that hangs is ended at its time limit.
    askProgram(loop, gnomeTool(), kGnomeArguments, [&loop, answers](std::optional<std::string> gnome) {
        answers->gnome = std::move(gnome);
        // A text that does not parse counts like no answer and lets Xfce be asked.
        if (answers->gnome && fromGtk(*answers->gnome)) {
            answers->read = true;
            return;
        }
        askProgram(loop, xfceTool(), kXfceArguments, [answers](std::optional<std::string> xfce) {
            answers->xfce = std::move(xfce);
            // Set even when Xfce gave nothing: it marks that the asking is over, not that a layout
            // was found.
            answers->read = true;
        });
    });
    // `xsettings` stays empty so that desktop() reads the live XSETTINGS value. `ready` tells "not
    // answered yet" from "answered with nothing", which the other two both report as none.
    return {.xsettings = {},
            .gnome = [answers] { return answers->gnome; },
            .xfce = [answers] { return answers->xfce; },
            .ready = [answers] { return answers->read; }};
}

// The layout arrives one way only: returned at once, with `done` left uncalled, or none is
// returned and `done` gets it later. `loop` must live until the programs have answered.
std::optional<WindowButtonLayout> WindowButtonLayout::ask(platform::MainLoop& loop, const Sources& sources,
                                                          std::function<void(WindowButtonLayout)> done) {
    // Sources without `ready` are taken as complete. While a read-ahead is still running its
    // answers are passed over and the programs are asked afresh below.
    if (sources.gnome && sources.xfce && (!sources.ready || sources.ready())) return desktop(sources);
    const auto xsettings = sources.xsettings ? sources.xsettings() : platform::XSettings::string("Gtk/DecorationLayout");
    if (xsettings)
        if (auto layout = fromGtk(*xsettings)) return layout;
    askProgram(loop, gnomeTool(), kGnomeArguments, [&loop, done](std::optional<std::string> gnome) {
        if (gnome)
            if (auto layout = fromGtk(*gnome)) return done(*layout);
        askProgram(loop, xfceTool(), kXfceArguments, [done](std::optional<std::string> xfce) {
            const auto layout = xfce ? fromXfwm(*xfce) : std::nullopt;
            // With no usable answer from either program `done` still gets a layout, the standard
            // one.
            done(layout.value_or(standard()));
        });
    });
    return std::nullopt;
}

// Does not wait for a read-ahead: called before its answers are in, it finds none there and may
// give the standard layout. A later source is read only when the earlier ones gave no layout.
WindowButtonLayout WindowButtonLayout::desktop(const Sources& sources) {
    const auto xsettings = sources.xsettings ? sources.xsettings() : platform::XSettings::string("Gtk/DecorationLayout");
    if (xsettings)
        if (auto layout = fromGtk(*xsettings)) return *layout;
    const auto gnome = sources.gnome ? sources.gnome() : std::nullopt;
    if (gnome)
        if (auto layout = fromGtk(*gnome)) return *layout;
    const auto xfce = sources.xfce ? sources.xfce() : std::nullopt;
    if (xfce)
        if (auto layout = fromXfwm(*xfce)) return *layout;
    return standard();
}

} // namespace tessaly
