/*
 * Compares the plug-in copies a registry tool lists with the application's own copy and registers
 * that one if it isn't listed. ensureRegistered() chains up to three tool calls in one turn, has
 * registered() pick the paths out of a listing, and passes them with ownExtension()'s result to
 * state(). The calls answer through callbacks, so the verdict arrives in `done` and not as a
 * return value.
 */
#include "TessalyApp/LockScreen/WallpaperExtensionRegistration.hpp"

#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/System/SystemWallpaperHost.hpp"

#include <algorithm>

namespace tessaly::WallpaperExtensionRegistration {

namespace {

platform::ProcessLaunch registryCall(const platform::SystemWallpaperHost& host, std::vector<std::string> arguments) {
    return {.executable = host.registryTool, .arguments = std::move(arguments)};
}

platform::ProcessLaunch listing(const platform::SystemWallpaperHost& host, std::string_view provider) {
    return registryCall(host, {"-m", "-A", "-D", "-v", "-i", std::string(provider)});
}

// Lexical only: "/A/./B" becomes "/A/B", but symbolic links are not followed.
std::string standardized(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<std::string> registered(std::string_view listing, std::string_view fileName) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < listing.size()) {
        auto end = listing.find('\n', start);
        if (end == std::string_view::npos) end = listing.size();
        const auto line = listing.substr(start, end - start);
        start = end + 1;
        // `at` is the separator before the slash, so the path starts at at + 1 and keeps its inner
        // spaces, as in "/My Apps/P".
        auto at = line.find("\t/");
        if (at == std::string_view::npos) at = line.find(" /");
        if (at == std::string_view::npos) continue;
        const auto path = trimmed(line.substr(at + 1));
        if (std::filesystem::path(path).filename() != fileName) continue;
        paths.emplace_back(path);
    }
    return paths;
}

std::optional<std::filesystem::path> ownExtension(const platform::SystemWallpaperHost& host) {
    // With an error code passed, a failed check reads as no copy instead of throwing.
    std::error_code error;
    if (!host.ownPlugIn || !std::filesystem::exists(*host.ownPlugIn, error)) return std::nullopt;
    return host.ownPlugIn;
}

State state(const std::vector<std::string>& registered, const std::optional<std::string>& own) {
    if (!own) return registered.empty() ? State::missing : State::ready;
    const auto ownPath = standardized(*own);
    // An own copy that isn't listed doesn't change the verdict: an empty list gives ready.
    const bool others = std::ranges::any_of(
        registered, [&](const auto& path) { return standardized(path) != ownPath; });
    return others ? State::otherCopies : State::ready;
}

void ensureRegistered(platform::ProgramAnswer::CallSequence& tools, const platform::SystemWallpaperHost& host,
                      std::string_view provider, std::function<void(State)> done) {
    // The judgement over the last listing, with the own copy as it is then.
    const auto judged = [host, done = std::move(done)](const std::optional<std::string>& listing) {
        const auto copies = registered(listing.value_or(""), host.plugInFileName);
        const auto own = ownExtension(host);
        done(state(copies, own ? std::optional(own->string()) : std::nullopt));
    };
    // Captured by value, the provider as a string, because the callbacks can run after this
    // function has returned, when the text behind the view may be gone.
    tools.then([host, provider = std::string(provider), judged](platform::ProgramAnswer::CallSequence::Turn turn) {
        // The turn is held until the last answer, so no other call to the tool comes between.
        turn.ask(listing(host, provider), [turn, host, provider, judged](std::optional<std::string> first) {
            const auto own = ownExtension(host);
            const auto copies = registered(first.value_or(""), host.plugInFileName);
            const bool known = own && std::ranges::any_of(copies, [&](const auto& path) {
                                   return standardized(path) == own->string();
                               });
            // With no own copy there is nothing to register, and a listed one needs nothing more,
            // so the first listing decides.
            if (!own || known) {
                judged(first);
                return;
            }
            // The answer to the registration is ignored; the listing taken after it is what gets
            // judged.
            turn.ask(registryCall(host, {"-a", own->string()}), [turn, host, provider, judged](std::optional<std::string>) {
                turn.ask(listing(host, provider), [judged](std::optional<std::string> again) { judged(again); });
            });
        });
    });
}

} // namespace tessaly::WallpaperExtensionRegistration
