/*
 * Turns the desktop's title bar preference into an action, either from a reader the caller
 * supplies or from a child process that answers through the main loop. Both ways end in the same
 * mapping, so they treat a given text alike.
 */
#include "TessalyApp/SettingsWindow/TitleBarAction.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"

namespace tessaly {

namespace TitleBarActions {

TitleBarAction from(const std::optional<std::string>& setting) {
    if (!setting) return TitleBarAction::zoom;
    const std::string value = platform::ProgramAnswer::unquoted(*setting);
    if (value == "minimize") return TitleBarAction::minimize;
    if (value == "none") return TitleBarAction::none;
    return TitleBarAction::zoom;
}

TitleBarAction current(const std::function<std::optional<std::string>()>& read) {
    // An empty `read` counts as no value, which gives zoom.
    return from(read ? read() : std::nullopt);
}

void ask(platform::MainLoop& loop, std::function<void(std::optional<TitleBarAction>)> done, double timeout) {
    const auto tool = platform::ProgramAnswer::onPath("gsettings");
    if (!tool) {
        // Posted rather than called here, so `done` does not run before ask() returns.
        loop.async([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    platform::ProgramAnswer::ask(
        loop, {.executable = *tool, .arguments = {"get", "org.gnome.desktop.wm.preferences", "action-double-click-titlebar"}},
        [done = std::move(done)](const std::optional<std::string>& printed) {
            // No answer is passed on as none, since from() would turn it into zoom and the caller
            // could not tell the two apart.
            done(printed ? std::optional(from(printed)) : std::nullopt);
        },
        timeout);
}

} // namespace TitleBarActions

} // namespace tessaly
