#include "Platform/System/GnomeDesktopPictures.hpp"

#include "Platform/System/DesktopPicturesMonitor.hpp"

#include "Platform/System/AskedDesktopPictures.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/System/KdeDesktopPictures.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/System/X11RootPixmapDesktopPictures.hpp"
#include "Platform/System/XfceDesktopPictures.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <cctype>
#include <map>
#include <cstdlib>

namespace tessaly::platform {

namespace {
constexpr std::string_view kSchema = "org.gnome.desktop.background";
// The lock screen's own picture.
constexpr std::string_view kLockSchema = "org.gnome.desktop.screensaver";
}

GnomeDesktopPictures::GnomeDesktopPictures(std::shared_ptr<WindowServer> server,
                                           std::filesystem::path tool)
    : mServer(std::move(server)),
      mTool(!tool.empty() ? std::move(tool) : ProgramAnswer::onPath("gsettings").value_or("gsettings")) {
    // One picture for every screen, asked under one key; asked at once, so that it is known
    // before anyone changes it.
    mAsked = std::make_unique<AskedDesktopPictures>(
        mServer, [loop = &mServer->mainLoop(), tool = mTool](const std::string&, auto done) {
            askPictureOf(*loop, tool, std::move(done));
        });
    (void)mAsked->picture({});
}

GnomeDesktopPictures::~GnomeDesktopPictures() = default;

void GnomeDesktopPictures::watch(const MainLoopHandle& loop, std::function<void()> changed) {
    // The last answer is old once the desktop says its picture changed (this lives as long as
    // the monitor that calls).
    mMonitor = std::make_unique<DesktopPicturesMonitor>(
        ProcessLaunch{.executable = mTool, .arguments = {"monitor", std::string(kSchema)}, .standardError = ProcessStream::null},
        [](const std::string& line) { return line.starts_with("picture-uri"); }, loop,
        [asked = mAsked.get(), changed = std::move(changed)] {
            asked->expire();
            if (changed) changed();
        });
}

std::vector<std::string> GnomeDesktopPictures::screenKeys() const {
    return WindowServerDesktopPictures::keysOf(mServer->screens());
}

bool GnomeDesktopPictures::isScreen(const std::string& screenKey) const {
    return WindowServerDesktopPictures::screenWithKey(*mServer, screenKey).has_value();
}

std::optional<std::string> GnomeDesktopPictures::get(std::string_view key) const {
    return get(kSchema, key);
}

bool GnomeDesktopPictures::put(std::string_view key, std::string_view value) const {
    return put(kSchema, key, value);
}

std::optional<std::string> GnomeDesktopPictures::get(std::string_view schema, std::string_view key) const {
    try {
        auto outcome = Process::run({.executable = mTool,
                                     .arguments = {"get", std::string(schema), std::string(key)},
                                     .standardError = ProcessStream::null});
        if (!outcome.termination.succeeded()) return std::nullopt;
        while (!outcome.output.empty() &&
               (outcome.output.back() == '\n' || outcome.output.back() == '\r'))
            outcome.output.pop_back();
        return unquoted(outcome.output);
    } catch (const ProcessError&) {
        return std::nullopt; // no settings tool: no picture to read
    }
}

bool GnomeDesktopPictures::put(std::string_view schema, std::string_view key, std::string_view value) const {
    try {
        // The value travels as one argument, never through a shell.
        return Process::run(
                   {.executable = mTool,
                    .arguments = {"set", std::string(schema), std::string(key), quoted(value)},
                    .standardError = ProcessStream::null})
            .termination.succeeded();
    } catch (const ProcessError&) {
        return false;
    }
}

void GnomeDesktopPictures::askPictureOf(MainLoop& loop, const std::filesystem::path& tool,
                                        std::function<void(std::optional<std::filesystem::path>)> done) {
    ProgramAnswer::ask(loop, {.executable = tool, .arguments = {"get", std::string(kSchema), "picture-uri"}},
                       [done = std::move(done)](std::optional<std::string> printed) {
                           if (printed)
                               while (!printed->empty() && (printed->back() == '\n' || printed->back() == '\r'))
                                   printed->pop_back();
                           const auto uri = printed ? unquoted(*printed) : std::nullopt;
                           done(uri ? pathOfFileURI(*uri) : std::nullopt);
                       });
}

std::optional<std::filesystem::path>
GnomeDesktopPictures::picture(const std::string& screenKey) const {
    if (!isScreen(screenKey)) return std::nullopt;
    return mAsked->picture({});
}

bool GnomeDesktopPictures::hasAnswer() const { return mAsked->hasAnswer({}); }

DesktopPictureOptions GnomeDesktopPictures::options(const std::string& screenKey) const {
    if (!isScreen(screenKey)) return {};
    const auto style = get("picture-options");
    if (!style) return {};
    return {{std::string(optionsKey), *style}};
}

void GnomeDesktopPictures::set(const std::filesystem::path& picture,
                               const DesktopPictureOptions& options, const std::string& screenKey) {
    if (!isScreen(screenKey)) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(picture, error))
        throw DesktopPictureError("no picture at " + picture.string());
    const auto uri = fileURI(picture);
    if (!put("picture-uri", uri) || !put("picture-uri-dark", uri))
        throw DesktopPictureError("the desktop refused " + picture.string());
    if (const auto set = pathOfFileURI(uri)) mAsked->setKnown({}, *set);
    // The lock screen shows the same picture; its own is kept to be handed back.
    if (!mLockPictureFound) mLockPictureFound = get(kLockSchema, "picture-uri").value_or("");
    put(kLockSchema, "picture-uri", uri);
    std::optional<std::string> style;
    const auto kept = options.find(optionsKey);
    const auto scaling = options.find("scaling");
    if (kept != options.end() && kept->second.string())
        style = *kept->second.string();
    else if (scaling != options.end() && scaling->second == PropertyList(3))
        style = "zoom";
    if (style) put("picture-options", *style);
}

void GnomeDesktopPictures::handBack() {
    if (!mLockPictureFound) return;
    put(kLockSchema, "picture-uri", *mLockPictureFound);
    mLockPictureFound.reset();
}

std::string GnomeDesktopPictures::quoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') result += '\\';
        result += c;
    }
    return result + "'";
}

std::optional<std::string> GnomeDesktopPictures::unquoted(std::string_view literal) {
    if (literal.size() < 2) return std::nullopt;
    const char quote = literal.front();
    if ((quote != '\'' && quote != '"') || literal.back() != quote) return std::nullopt;
    std::string result;
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        if (literal[i] == '\\' && i + 2 < literal.size()) ++i;
        result += literal[i];
    }
    return result;
}

std::string GnomeDesktopPictures::fileURI(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : std::filesystem::absolute(path).string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::optional<std::filesystem::path> GnomeDesktopPictures::pathOfFileURI(std::string_view uri) {
    constexpr std::string_view prefix = "file://";
    if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string path;
    for (std::size_t i = prefix.size(); i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            path += static_cast<char>(std::stoi(std::string(uri.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    if (path.empty() || path.front() != '/') return std::nullopt;
    return std::filesystem::path(path);
}

namespace {

// How long a picture read from a desktop's settings stands before it is asked again: views ask
// at every redraw, and each reading runs the desktop's settings tool.
constexpr double kSettingsReadingLife = 2;

// Tells the application's views that the desktop's own picture changed.
void sayChanged(WindowServer& server) { server.notificationCenter().post(std::string(kDesktopPicturesDidChange)); }

// A desktop that keeps its picture in its settings, followed as it changes; on X11 the window
// server reads it there, so the desktop's own picture shows wherever tessaly shows it.
std::shared_ptr<DesktopPictures> readThrough(std::shared_ptr<DesktopPictures> pictures,
                                             const std::shared_ptr<WindowServer>& server) {
    struct Reading {
        double time = -1e300;
        std::optional<std::string> path;
    };
    const auto readings = std::make_shared<std::map<std::string, Reading>>();
    // A picture the desktop says it changed is read anew at once, not when its reading is old.
    pictures->watch(server->mainLoop().handle(), [readings, weak = std::weak_ptr<WindowServer>(server)] {
        readings->clear();
        if (const auto live = weak.lock()) sayChanged(*live);
    });
    auto* x11 = dynamic_cast<X11WindowServer*>(server.get());
    if (!x11) return pictures;
    x11->setDesktopPictureSource([weak = std::weak_ptr<DesktopPictures>(pictures), loop = &server->mainLoop(),
                                  readings](const Screen& screen) -> std::optional<std::string> {
        const auto live = weak.lock();
        if (!live) return std::nullopt;
        const auto key = WindowServerDesktopPictures::keyOf(screen);
        auto& reading = (*readings)[key];
        if (loop->now() - reading.time >= kSettingsReadingLife) {
            reading.time = loop->now();
            const auto file = live->picture(key);
            reading.path = file ? std::optional<std::string>(file->string()) : std::nullopt;
        }
        return reading.path;
    });
    return pictures;
}

} // namespace

std::shared_ptr<DesktopPictures> makeSystemDesktopPictures(std::shared_ptr<WindowServer> server,
                                                           std::shared_ptr<IsolatedDecoder> pictureDecoder) {
    const char* variable = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string_view desktop = variable ? variable : "";
    const auto is = [&](std::string_view name) { return desktop.find(name) != std::string_view::npos; };
    if (is("GNOME") || is("Unity") || is("Budgie"))
        if (const auto tool = ProgramAnswer::onPath("gsettings"))
            return readThrough(std::make_shared<GnomeDesktopPictures>(server, *tool), server);
    if (is("XFCE"))
        if (const auto tool = ProgramAnswer::onPath("xfconf-query"))
            return readThrough(std::make_shared<XfceDesktopPictures>(server, *tool), server);
    if (is("KDE")) return readThrough(std::make_shared<KdeDesktopPictures>(server), server);
    // Any other X11 desktop: the root window's pixmap.
    std::shared_ptr<DesktopPictures> pictures;
    if (dynamic_cast<X11WindowServer*>(server.get()))
        pictures = std::make_shared<X11RootPixmapDesktopPictures>(
            [weak = std::weak_ptr<WindowServer>(server)] {
                const auto live = weak.lock();
                return live ? live->screens() : std::vector<Screen>{};
            },
            std::move(pictureDecoder), server->mainLoop().handle());
    else
        pictures = std::make_shared<WindowServerDesktopPictures>(server);
    pictures->watch(server->mainLoop().handle(), [weak = std::weak_ptr<WindowServer>(server)] {
        if (const auto live = weak.lock()) sayChanged(*live);
    });
    return pictures;
}

} // namespace tessaly::platform
