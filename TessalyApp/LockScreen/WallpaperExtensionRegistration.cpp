#include "TessalyApp/LockScreen/WallpaperExtensionRegistration.hpp"

#include "Platform/Foundation/Process.hpp"
#include "Platform/System/SystemWallpaperHost.hpp"

#include <algorithm>

namespace tessaly::WallpaperExtensionRegistration {

namespace {

std::string run(const platform::SystemWallpaperHost& host, std::vector<std::string> arguments) {
    try {
        return platform::Process::run({.executable = host.registryTool,
                                       .arguments = std::move(arguments),
                                       .standardOutput = platform::ProcessStream::pipe,
                                       .standardError = platform::ProcessStream::null})
            .output;
    } catch (const platform::ProcessError&) {
        return {}; // a tool that cannot run lists nothing
    }
}

std::vector<std::string> list(const platform::SystemWallpaperHost& host,
                              std::string_view provider) {
    return registered(run(host, {"-m", "-A", "-D", "-v", "-i", std::string(provider)}),
                      host.plugInFileName);
}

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
    std::error_code error;
    if (!host.ownPlugIn || !std::filesystem::exists(*host.ownPlugIn, error)) return std::nullopt;
    return host.ownPlugIn;
}

State state(const std::vector<std::string>& registered, const std::optional<std::string>& own) {
    if (!own) return registered.empty() ? State::missing : State::ready;
    const auto ownPath = standardized(*own);
    const bool others = std::ranges::any_of(
        registered, [&](const auto& path) { return standardized(path) != ownPath; });
    return others ? State::otherCopies : State::ready;
}

State ensureRegistered(const platform::SystemWallpaperHost& host, std::string_view provider) {
    auto copies = list(host, provider);
    if (const auto own = ownExtension(host)) {
        const auto ownPath = own->string();
        const bool known = std::ranges::any_of(
            copies, [&](const auto& path) { return standardized(path) == ownPath; });
        if (!known) {
            run(host, {"-a", ownPath});
            copies = list(host, provider);
        }
    }
    const auto own = ownExtension(host);
    return state(copies, own ? std::optional(own->string()) : std::nullopt);
}

} // namespace tessaly::WallpaperExtensionRegistration
