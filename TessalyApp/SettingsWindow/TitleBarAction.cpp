#include "TessalyApp/SettingsWindow/TitleBarAction.hpp"

#include "Platform/Foundation/Process.hpp"

#include <filesystem>

namespace tessaly {

namespace TitleBarActions {

namespace {

std::optional<std::string> readDesktopPreference() {
    const std::filesystem::path tool = "/usr/bin/gsettings";
    std::error_code error;
    if (!std::filesystem::exists(tool, error)) return std::nullopt;
    try {
        auto outcome = platform::Process::run(
            {.executable = tool,
             .arguments = {"get", "org.gnome.desktop.wm.preferences", "action-double-click-titlebar"},
             .standardOutput = platform::ProcessStream::pipe,
             .standardError = platform::ProcessStream::null});
        if (!outcome.termination.succeeded()) return std::nullopt;
        while (!outcome.output.empty() && (outcome.output.back() == '\n' || outcome.output.back() == '\r'))
            outcome.output.pop_back();
        return outcome.output;
    } catch (const platform::ProcessError&) {
        return std::nullopt;
    }
}

} // namespace

TitleBarAction from(const std::optional<std::string>& setting) {
    if (!setting) return TitleBarAction::zoom;
    std::string value = *setting;
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    if (value == "minimize") return TitleBarAction::minimize;
    if (value == "none") return TitleBarAction::none;
    return TitleBarAction::zoom;
}

TitleBarAction current(const std::function<std::optional<std::string>()>& read) {
    return from(read ? read() : readDesktopPreference());
}

} // namespace TitleBarActions

} // namespace tessaly
