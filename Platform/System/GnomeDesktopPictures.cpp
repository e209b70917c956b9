#include "Platform/System/GnomeDesktopPictures.hpp"

#include "Platform/System/DesktopPicturesMonitor.hpp"

#include "Platform/System/AskedDesktopPictures.hpp"
#include "Platform/System/PeerAnswers.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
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

using Turn = ProgramAnswer::CallSequence::Turn;

const Log& gnomeLog() {
    static const Log* log = new Log("quaystone.tessaly", "desktop-pictures");
    return *log;
}

// A key's value as the tool prints it, unquoted; no value where the tool does not say (in time).
void get(const Turn& turn, const std::filesystem::path& tool, std::string_view schema, std::string_view key,
         std::function<void(std::optional<std::string>)> done) {
    turn.ask({.executable = tool, .arguments = {"get", std::string(schema), std::string(key)}},
             [done = std::move(done)](std::optional<std::string> printed) {
                 done(printed ? ProgramAnswer::stringLiteral(*printed) : std::nullopt);
             });
}

// Sets a key to a string; `done` gets whether the tool took it. The value travels as one
// argument, never through a shell.
void put(const Turn& turn, const std::filesystem::path& tool, std::string_view schema, std::string_view key,
         std::string_view value, std::function<void(bool)> done) {
    turn.ask({.executable = tool,
              .arguments = {"set", std::string(schema), std::string(key), GnomeDesktopPictures::quoted(value)}},
             [done = std::move(done)](const std::optional<std::string>& printed) { done(printed.has_value()); });
}

} // namespace

// What is known of the background, and the calls to the tool; shared with the answers on their
// way, which go nowhere once the object has gone. Main thread.
struct GnomeDesktopPictures::Memory {
    Memory(MainLoop& loop, std::filesystem::path program) : tool(std::move(program)), calls(loop, kCallLimit) {}
    std::filesystem::path tool;
    ProgramAnswer::CallSequence calls;
    std::unique_ptr<AskedDesktopPictures> asked;
    // picture-options as last read or set, against the pictures set so far (one key: the
    // background is every screen's).
    PeerAnswers<int, std::string> style;
    // The lock screen's picture before our first change (empty: it had none).
    std::optional<std::string> lockFound;
};

GnomeDesktopPictures::GnomeDesktopPictures(std::shared_ptr<WindowServer> server,
                                           std::filesystem::path tool)
    : mServer(std::move(server)),
      mTool(!tool.empty() ? std::move(tool) : ProgramAnswer::onPath("gsettings").value_or("gsettings")),
      mMemory(std::make_shared<Memory>(mServer->mainLoop(), mTool)) {
    // One picture for every screen, asked under one key (with how it is shown); asked at once, so
    // that it is known before anyone changes it.
    mMemory->asked = std::make_unique<AskedDesktopPictures>(
        mServer, [memory = std::weak_ptr(mMemory)](const std::string&, auto done) {
            const auto live = memory.lock();
            if (!live) return;
            live->calls.then([memory, done = std::move(done)](Turn turn) {
                const auto live = memory.lock();
                if (!live) return;
                get(turn, live->tool, kSchema, "picture-uri",
                    [turn, memory, done](std::optional<std::string> uri) {
                        const auto live = memory.lock();
                        if (!uri || !live) return done(std::nullopt);
                        get(turn, live->tool, kSchema, "picture-options",
                            [memory, question = live->style.ask(0), done, uri](std::optional<std::string> style) {
                                if (const auto live = memory.lock(); live && style)
                                    live->style.answered(question, *style);
                                done(pathOfFileURI(*uri));
                            });
                    });
            });
        });
    (void)mMemory->asked->picture({});
}

GnomeDesktopPictures::~GnomeDesktopPictures() {
    // The monitor goes first: nothing asks whether it runs any more.
    mMemory->asked->setFollowed({});
}

void GnomeDesktopPictures::watch(const MainLoopHandle& loop, std::function<void()> changed) {
    // The last answer is old once the desktop says its picture changed (this lives as long as
    // the monitor that calls).
    mMonitor = std::make_unique<DesktopPicturesMonitor>(
        ProcessLaunch{.executable = mTool, .arguments = {"monitor", std::string(kSchema)}, .standardError = ProcessStream::null},
        [](const std::string& line) { return line.starts_with("picture-uri"); }, loop,
        [asked = mMemory->asked.get(), changed = std::move(changed)] {
            asked->expire();
            if (changed) changed();
        });
    // While it runs, its word is what makes the last answer old: the tool is not asked again
    // before.
    mMemory->asked->setFollowed([monitor = mMonitor.get()] { return monitor->isRunning(); });
}

std::vector<std::string> GnomeDesktopPictures::screenKeys() const {
    return WindowServerDesktopPictures::keysOf(mServer->screens());
}

bool GnomeDesktopPictures::isScreen(const std::string& screenKey) const {
    return WindowServerDesktopPictures::screenWithKey(*mServer, screenKey).has_value();
}

std::optional<std::filesystem::path>
GnomeDesktopPictures::picture(const std::string& screenKey) const {
    if (!isScreen(screenKey)) return std::nullopt;
    return mMemory->asked->picture({});
}

bool GnomeDesktopPictures::hasAnswer() const { return mMemory->asked->hasAnswer({}); }

DesktopPictureOptions GnomeDesktopPictures::options(const std::string& screenKey) const {
    const auto* style = mMemory->style.last(0);
    if (!isScreen(screenKey) || !style) return {};
    return {{std::string(optionsKey), *style}};
}

void GnomeDesktopPictures::readPicture(const std::string& screenKey, const MainLoopHandle& loop,
                                       std::function<void(std::optional<DesktopPictureReading>)> answered) {
    if (!isScreen(screenKey)) {
        answered(DesktopPictureReading{});
        return;
    }
    // After every change asked for before it: the tool has them by then.
    const auto reply = [loop, answered = std::move(answered)](std::optional<DesktopPictureReading> reading) {
        loop.async([answered, reading = std::move(reading)] { answered(reading); });
    };
    mMemory->calls.then([memory = std::weak_ptr(mMemory), reply](Turn turn) {
        const auto live = memory.lock();
        if (!live) return reply(std::nullopt);
        const auto tool = live->tool;
        // Each key as the tool has it, so that putBack() gives back exactly that.
        get(turn, tool, kSchema, "picture-uri", [turn, tool, reply](std::optional<std::string> uri) {
            if (!uri) return reply(std::nullopt);
            auto reading = std::make_shared<DesktopPictureReading>();
            reading->picture = pathOfFileURI(*uri);
            reading->options[std::string(pictureKey)] = *uri;
            get(turn, tool, kSchema, "picture-uri-dark", [turn, tool, reply, reading](std::optional<std::string> dark) {
                if (dark) reading->options[std::string(darkPictureKey)] = *dark;
                get(turn, tool, kSchema, "picture-options", [turn, tool, reply, reading](std::optional<std::string> style) {
                    if (style) reading->options[std::string(optionsKey)] = *style;
                    get(turn, tool, kLockSchema, "picture-uri", [reply, reading](std::optional<std::string> lock) {
                        if (lock) reading->options[std::string(lockPictureKey)] = *lock;
                        reply(*reading);
                    });
                });
            });
        });
    });
}

void GnomeDesktopPictures::setPicture(const std::filesystem::path& picture, const DesktopPictureOptions& options,
                                      const std::string& screenKey, const MainLoopHandle& loop,
                                      std::function<void(bool applied)> done) {
    std::error_code error;
    if (!isScreen(screenKey) || !std::filesystem::is_regular_file(picture, error)) {
        done(false);
        return;
    }
    const auto uri = fileURI(picture);
    std::string dark = uri;
    if (const auto given = options.find(darkPictureKey); given != options.end() && given->second.string())
        dark = *given->second.string();
    std::optional<std::string> style;
    const auto kept = options.find(optionsKey);
    const auto scaling = options.find("scaling");
    if (kept != options.end() && kept->second.string())
        style = *kept->second.string();
    else if (scaling != options.end() && scaling->second == PropertyList(3))
        style = "zoom";
    // From now on a reading answers with this picture: the tool has it once the calls have run.
    const auto mine = mMemory->style.wrote(0, style);
    if (const auto set = pathOfFileURI(uri)) mMemory->asked->setKnown({}, *set);
    const auto reply = [loop, done = std::move(done)](bool applied) {
        loop.async([done, applied] { done(applied); });
    };
    mMemory->calls.then([memory = std::weak_ptr(mMemory), uri, dark, style, mine, reply](Turn turn) {
        const auto live = memory.lock();
        if (!live) return reply(false);
        const auto tool = live->tool;
        // The rest once the lock screen's own picture is in hand (or known not to be).
        const auto write = [turn, tool, memory, uri, dark, style, mine, reply] {
            put(turn, tool, kSchema, "picture-uri", uri, [=](bool took) {
                if (!took) {
                    gnomeLog().error("the desktop did not take the background picture");
                    // Not known any more, unless a later picture was set meanwhile.
                    if (const auto live = memory.lock(); live && live->style.isCurrent(mine)) live->asked->expire();
                    return reply(false);
                }
                put(turn, tool, kSchema, "picture-uri-dark", dark, [=](bool tookDark) {
                    // The lock screen shows the same picture; its own is kept to be handed back
                    // and never replaced while it is not in hand.
                    const auto live = memory.lock();
                    const bool lockKnown = live && live->lockFound;
                    // Taken only where every key that names a picture names this one: a file
                    // one of them still names is not given up.
                    const auto last = [=](bool tookLock) {
                        if (style) put(turn, tool, kSchema, "picture-options", *style, [](bool) {});
                        reply(tookDark && tookLock);
                    };
                    if (lockKnown) put(turn, tool, kLockSchema, "picture-uri", uri, last);
                    else last(true);
                });
            });
        };
        if (live->lockFound) return write();
        get(turn, tool, kLockSchema, "picture-uri", [memory, write](std::optional<std::string> lock) {
            if (const auto live = memory.lock(); live && lock && !live->lockFound) live->lockFound = *lock;
            write();
        });
    });
}

void GnomeDesktopPictures::putBack(const DesktopPictureReading& reading, const std::string& screenKey,
                                   const MainLoopHandle& loop, std::function<void(bool applied)> done) {
    if (!isScreen(screenKey)) {
        done(false);
        return;
    }
    // The keys a reading found, each as it was; a reading of an older kind names its picture only.
    const auto text = [&](std::string_view key) -> std::optional<std::string> {
        const auto found = reading.options.find(key);
        if (found == reading.options.end() || !found->second.string()) return std::nullopt;
        return *found->second.string();
    };
    const auto uri = text(pictureKey).value_or(reading.picture ? fileURI(*reading.picture) : std::string());
    mMemory->style.wrote(0, text(optionsKey));
    if (const auto known = pathOfFileURI(uri)) mMemory->asked->setKnown({}, *known);
    else mMemory->asked->expire();
    struct Write {
        std::string_view schema, key;
        std::string value;
    };
    std::vector<Write> writes{{kSchema, "picture-uri", uri}};
    if (const auto dark = text(darkPictureKey)) writes.push_back({kSchema, "picture-uri-dark", *dark});
    if (const auto style = text(optionsKey)) writes.push_back({kSchema, "picture-options", *style});
    const auto lock = text(lockPictureKey);
    if (lock) writes.push_back({kLockSchema, "picture-uri", *lock});
    const auto reply = [loop, done = std::move(done)](bool applied) {
        if (!applied) gnomeLog().error("the desktop did not take back the user's background");
        loop.async([done, applied] { done(applied); });
    };
    mMemory->calls.then([memory = std::weak_ptr(mMemory), writes = std::move(writes), lock, reply](Turn turn) {
        const auto live = memory.lock();
        if (!live) return reply(false);
        struct Walk {
            Turn turn;
            std::filesystem::path tool;
            std::vector<Write> writes;
            std::size_t next = 0;
            bool every = true;
            std::function<void(bool)> finished;
            static void go(const std::shared_ptr<Walk>& self) {
                if (self->next == self->writes.size()) return self->finished(self->every);
                const auto& write = self->writes[self->next++];
                put(self->turn, self->tool, write.schema, write.key, write.value, [self](bool took) {
                    self->every = self->every && took;
                    go(self);
                });
            }
        };
        Walk::go(std::make_shared<Walk>(Walk{
            .turn = turn,
            .tool = live->tool,
            .writes = writes,
            .finished = [memory, lock, reply](bool every) {
                // The lock screen's picture is back: the hand-back has nothing more to give.
                if (const auto live = memory.lock(); live && every && lock) live->lockFound.reset();
                reply(every);
            }}));
    });
}

void GnomeDesktopPictures::dropWaiting() { mMemory->calls.giveUpWaiting(); }

void GnomeDesktopPictures::set(const std::filesystem::path& picture,
                               const DesktopPictureOptions& options, const std::string& screenKey) {
    if (!isScreen(screenKey)) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(picture, error))
        throw DesktopPictureError("no picture at " + picture.string());
    setPicture(picture, options, screenKey, mServer->mainLoop().handle(), [](bool) {});
}

void GnomeDesktopPictures::handBack() {
    mMemory->calls.then([memory = std::weak_ptr(mMemory)](Turn turn) {
        const auto live = memory.lock();
        if (!live || !live->lockFound) return;
        put(turn, live->tool, kLockSchema, "picture-uri", *live->lockFound, [memory](bool took) {
            // Kept for the next hand-back where the tool did not take it.
            if (const auto live = memory.lock(); live && took) live->lockFound.reset();
        });
    });
}

std::string GnomeDesktopPictures::quoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') result += '\\';
        result += c;
    }
    return result + "'";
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
// server reads it there, so the desktop's own picture shows wherever tessaly shows it. With
// `asked`, the pictures' own reading already keeps the tool's last answer (AskedDesktopPictures,
// which says when a new one comes): it is read each time, so the views that read again on that
// notice find the new answer.
std::shared_ptr<DesktopPictures> readThrough(std::shared_ptr<DesktopPictures> pictures,
                                             const std::shared_ptr<WindowServer>& server, bool asked = false) {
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
                                  readings, asked](const Screen& screen) -> std::optional<std::string> {
        const auto live = weak.lock();
        if (!live) return std::nullopt;
        const auto key = WindowServerDesktopPictures::keyOf(screen);
        if (asked) {
            const auto file = live->picture(key);
            return file ? std::optional<std::string>(file->string()) : std::nullopt;
        }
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
            return readThrough(std::make_shared<GnomeDesktopPictures>(server, *tool), server, true);
    if (is("XFCE"))
        if (const auto tool = ProgramAnswer::onPath("xfconf-query"))
            return readThrough(std::make_shared<XfceDesktopPictures>(server, *tool), server, true);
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
