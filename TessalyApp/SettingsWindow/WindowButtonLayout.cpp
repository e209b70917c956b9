#include "TessalyApp/SettingsWindow/WindowButtonLayout.hpp"

#include "Platform/Foundation/Process.hpp"
#include "Platform/Windowing/X11/XSettings.hpp"

#include <cstdlib>
#include <filesystem>
#include <future>

namespace tessaly {

namespace {

std::vector<WindowButtonLayout::Button> gtkButtons(std::string_view names) {
    std::vector<WindowButtonLayout::Button> buttons;
    while (!names.empty()) {
        const auto comma = names.find(',');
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

std::vector<WindowButtonLayout::Button> xfwmButtons(std::string_view letters) {
    std::vector<WindowButtonLayout::Button> buttons;
    for (const char letter : letters) {
        if (letter == 'C') buttons.push_back(WindowButtonLayout::Button::close);
        else if (letter == 'H') buttons.push_back(WindowButtonLayout::Button::minimize);
        else if (letter == 'M') buttons.push_back(WindowButtonLayout::Button::maximize);
    }
    return buttons;
}

// What a settings program prints, without the line end and GVariant's quotes.
std::optional<std::string> run(const std::filesystem::path& tool, std::vector<std::string> arguments) {
    std::error_code error;
    if (!std::filesystem::exists(tool, error)) return std::nullopt;
    try {
        auto outcome = platform::Process::run({.executable = tool,
                                               .arguments = std::move(arguments),
                                               .standardOutput = platform::ProcessStream::pipe,
                                               .standardError = platform::ProcessStream::null});
        if (!outcome.termination.succeeded()) return std::nullopt;
        std::string text = outcome.output;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
        return text;
    } catch (const platform::ProcessError&) {
        return std::nullopt;
    }
}

std::optional<std::string> readGnome() {
    return run("/usr/bin/gsettings", {"get", "org.gnome.desktop.wm.preferences", "button-layout"});
}

std::optional<std::string> readXfce() {
    return run("/usr/bin/xfconf-query", {"-c", "xfwm4", "-p", "/general/button_layout"});
}

} // namespace

std::optional<WindowButtonLayout> WindowButtonLayout::fromGtk(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return WindowButtonLayout{gtkButtons(text.substr(0, colon)), gtkButtons(text.substr(colon + 1))};
}

std::optional<WindowButtonLayout> WindowButtonLayout::fromXfwm(std::string_view text) {
    const auto bar = text.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    return WindowButtonLayout{xfwmButtons(text.substr(0, bar)), xfwmButtons(text.substr(bar + 1))};
}

WindowButtonLayout::Sources WindowButtonLayout::readAhead() {
    struct Answers {
        std::optional<std::string> gnome, xfce;
    };
    // Xfce's program runs only when GNOME's gives no layout, as in desktop() (it may start
    // Xfce's settings service). The future's last copy waits for the programs when it goes.
    const std::shared_future<Answers> answers = std::async(std::launch::async, [] {
        Answers read{.gnome = readGnome()};
        if (!read.gnome || !fromGtk(*read.gnome)) read.xfce = readXfce();
        return read;
    });
    return {.xsettings = {},
            .gnome = [answers] { return answers.get().gnome; },
            .xfce = [answers] { return answers.get().xfce; }};
}

WindowButtonLayout WindowButtonLayout::desktop(const Sources& sources) {
    const auto xsettings = sources.xsettings ? sources.xsettings() : platform::XSettings::string("Gtk/DecorationLayout");
    if (xsettings)
        if (auto layout = fromGtk(*xsettings)) return *layout;
    const auto gnome = sources.gnome ? sources.gnome() : readGnome();
    if (gnome)
        if (auto layout = fromGtk(*gnome)) return *layout;
    const auto xfce = sources.xfce ? sources.xfce() : readXfce();
    if (xfce)
        if (auto layout = fromXfwm(*xfce)) return *layout;
    return standard();
}

} // namespace tessaly
