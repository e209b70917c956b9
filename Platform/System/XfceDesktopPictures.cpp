#include "Platform/System/XfceDesktopPictures.hpp"

#include "Platform/System/DesktopPicturesMonitor.hpp"

#include "Platform/System/AskedDesktopPictures.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <memory>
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
    : mServer(std::move(server)),
      mTool(!tool.empty() ? std::move(tool) : ProgramAnswer::onPath("xfconf-query").value_or("xfconf-query")),
      // Called only from within mAsked's reading, while this object lives.
      mAsked(std::make_unique<AskedDesktopPictures>(mServer, [this](const std::string& screenKey, auto done) {
          askPicture(screenKey, std::move(done));
      })) {}

XfceDesktopPictures::~XfceDesktopPictures() = default;

void XfceDesktopPictures::watch(const MainLoopHandle& loop, std::function<void()> changed) {
    // The last answers are old once the desktop says a picture changed (this lives as long as the
    // monitor that calls).
    changed = [asked = mAsked.get(), changed = std::move(changed)] {
        asked->expire();
        if (changed) changed();
    };
    mMonitor = std::make_unique<DesktopPicturesMonitor>(
        ProcessLaunch{.executable = mTool, .arguments = {"-c", kChannel, "-m"}, .standardError = ProcessStream::null},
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
    return propertiesIn(runTool(mTool, {"-c", kChannel, "-l"}).value_or(""), screen->localizedName);
}

std::vector<std::string> XfceDesktopPictures::propertiesIn(const std::string& listing, const std::string& monitorName) {
    std::vector<std::string> all, named;
    std::istringstream lines(listing);
    const std::string monitor = "/monitor" + monitorName + "/";
    for (std::string line; std::getline(lines, line);) {
        if (!line.ends_with("/last-image")) continue;
        all.push_back(line);
        if (!monitorName.empty() && line.find(monitor) != std::string::npos) named.push_back(line);
    }
    if (!named.empty()) return named;
    if (!all.empty()) return all;
    // A desktop that has never had a backdrop set: the first workspace of this monitor.
    return {"/backdrop/screen0" + (monitorName.empty() ? std::string("/monitor0/") : monitor) + "workspace0/last-image"};
}

std::optional<std::filesystem::path> XfceDesktopPictures::picture(const std::string& screenKey) const {
    if (!WindowServerDesktopPictures::screenWithKey(*mServer, screenKey)) return std::nullopt;
    return mAsked->picture(screenKey);
}

bool XfceDesktopPictures::hasAnswer(const std::string& screenKey) const { return mAsked->hasAnswer(screenKey); }

void XfceDesktopPictures::askPicture(const std::string& screenKey,
                                     std::function<void(std::optional<std::filesystem::path>)> done) const {
    auto& loop = mServer->mainLoop();
    const auto screen = WindowServerDesktopPictures::screenWithKey(*mServer, screenKey);
    if (!screen) {
        loop.async([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    // The listing first, then each property in turn until one names a picture, as picture()
    // reads them; every step a child answering through the loop.
    struct Reading {
        MainLoop* loop;
        std::filesystem::path tool;
        std::vector<std::string> properties;
        std::size_t next = 0;
        std::function<void(std::optional<std::filesystem::path>)> done;
        void step(const std::shared_ptr<Reading>& self) {
            if (next == properties.size()) return done(std::nullopt);
            ProgramAnswer::ask(*loop, {.executable = tool, .arguments = {"-c", kChannel, "-p", properties[next++]}},
                               [self](std::optional<std::string> value) {
                                   const auto path = value ? firstLine(*value) : std::string();
                                   if (!path.empty() && path.front() == '/') return self->done(std::filesystem::path(path));
                                   self->step(self);
                               });
        }
    };
    auto reading = std::make_shared<Reading>(Reading{.loop = &loop, .tool = mTool, .done = std::move(done)});
    ProgramAnswer::ask(loop, {.executable = mTool, .arguments = {"-c", kChannel, "-l"}},
                       [monitor = screen->localizedName, reading](std::optional<std::string> listing) {
                           // Without a listing nothing is known: no property is guessed.
                           if (!listing) return reading->done(std::nullopt);
                           reading->properties = propertiesIn(*listing, monitor);
                           reading->step(reading);
                       });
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
    mAsked->setKnown(screenKey, path);
}

} // namespace tessaly::platform
