#include "Platform/System/XfceDesktopPictures.hpp"

#include "Platform/System/DesktopPicturesMonitor.hpp"

#include "Platform/Foundation/Process.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <sstream>

namespace tessaly::platform {

namespace {

constexpr const char* kChannel = "xfce4-desktop";

std::optional<std::string> runTool(const std::filesystem::path& tool, std::vector<std::string> arguments) {
    try {
        auto outcome = Process::run({.executable = tool, .arguments = std::move(arguments),
                                     .standardError = ProcessStream::null});
        if (!outcome.termination.succeeded()) return std::nullopt;
        return outcome.output;
    } catch (const ProcessError&) {
        return std::nullopt;
    }
}

std::string firstLine(std::string text) {
    const auto end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    return text;
}

} // namespace

XfceDesktopPictures::XfceDesktopPictures(std::shared_ptr<WindowServer> server, std::filesystem::path tool)
    : mServer(std::move(server)), mTool(std::move(tool)) {}

XfceDesktopPictures::~XfceDesktopPictures() = default;

void XfceDesktopPictures::watch(const MainLoopHandle& loop, std::function<void()> changed) {
    mMonitor = std::make_unique<DesktopPicturesMonitor>(
        ProcessLaunch{.executable = mTool, .arguments = {"-c", "xfce4-desktop", "-m"}, .standardError = ProcessStream::null},
        [](const std::string& line) {
            return line.find("/backdrop/") != std::string::npos && line.ends_with("/last-image");
        }, loop, std::move(changed));
}

std::vector<std::string> XfceDesktopPictures::screenKeys() const {
    return WindowServerDesktopPictures::keysOf(mServer->screens());
}

std::vector<std::string> XfceDesktopPictures::properties(const std::string& screenKey) const {
    const auto screen = WindowServerDesktopPictures::screenWithKey(*mServer, screenKey);
    if (!screen) return {};
    std::vector<std::string> all, named;
    std::istringstream lines(runTool(mTool, {"-c", kChannel, "-l"}).value_or(""));
    const std::string monitor = "/monitor" + screen->localizedName + "/";
    for (std::string line; std::getline(lines, line);) {
        if (!line.ends_with("/last-image")) continue;
        all.push_back(line);
        if (!screen->localizedName.empty() && line.find(monitor) != std::string::npos) named.push_back(line);
    }
    if (!named.empty()) return named;
    if (!all.empty()) return all;
    // A desktop that has never had a backdrop set: the first workspace of this monitor.
    return {"/backdrop/screen0" + (screen->localizedName.empty() ? std::string("/monitor0/")
                                                                  : monitor) + "workspace0/last-image"};
}

std::optional<std::filesystem::path> XfceDesktopPictures::picture(const std::string& screenKey) const {
    for (const auto& property : properties(screenKey))
        if (const auto value = runTool(mTool, {"-c", kChannel, "-p", property})) {
            const auto path = firstLine(*value);
            if (!path.empty() && path.front() == '/') return std::filesystem::path(path);
        }
    return std::nullopt;
}

DesktopPictureOptions XfceDesktopPictures::options(const std::string&) const { return {}; }

void XfceDesktopPictures::set(const std::filesystem::path& picture, const DesktopPictureOptions&,
                              const std::string& screenKey) {
    const auto targets = properties(screenKey);
    if (targets.empty()) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(picture, error))
        throw DesktopPictureError("no picture at " + picture.string());
    const auto path = std::filesystem::absolute(picture).string();
    bool any = false;
    for (const auto& property : targets)
        // "-n -t string" makes the property where it is missing and sets it where it is there.
        any = runTool(mTool, {"-c", kChannel, "-p", property, "-n", "-t", "string", "-s", path}).has_value() || any;
    if (!any) throw DesktopPictureError("the desktop refused " + picture.string());
}

} // namespace tessaly::platform
