/*
 * Reads, sets and restores Xfce backdrops by running the settings tool as a chain of asynchronous
 * calls. Each operation takes a turn in one shared call sequence and walks the properties one
 * after another, starting the next call from the answer to the last. Reading and setting first
 * list the channel to learn which properties belong to the screen; restoring takes the property
 * names from the reading instead. The shared state is held weakly by the queued work, so work that
 * finds it gone stops or reports failure. Results reach callers through their loop, except for
 * requests settled before any call is queued.
 */
#include "Platform/System/XfceDesktopPictures.hpp"

#include "Platform/System/DesktopPicturesMonitor.hpp"

#include "Platform/System/AskedDesktopPictures.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <memory>
#include <sstream>

namespace tessaly::platform {

namespace {

constexpr const char* kChannel = "xfce4-desktop";

using Turn = ProgramAnswer::CallSequence::Turn;

// Allocated once and not deleted, so the log stays usable for work that runs while the program's
// static objects are being destroyed.
const Log& xfceLog() {
    static const Log* log = new Log("quaystone.tessaly", "desktop-pictures");
    return *log;
}

// The tool ends its answer with a newline, which must not become part of the path: "/a/b.png\n"
// gives "/a/b.png". Text without a newline comes back whole.
std::string firstLine(std::string text) {
    const auto end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    return text;
}

// Calls `step(index, next)` for each index below `count` in turn, each once the one before has
// called its `next`; then `finished`. On the loop, as the answers the steps wait for come.
void inTurn(std::size_t count, std::function<void(std::size_t, std::function<void()>)> step,
            std::function<void()> finished) {
    // Nothing else owns the walk: the `next` function given to each step holds the shared pointer,
    // so the walk lives as long as some answer can still continue it. A step that drops its `next`
    // ends the walk without `finished`, so each step must call it once, on failure too.
    struct Walk {
        std::size_t count, next = 0;
        std::function<void(std::size_t, std::function<void()>)> step;
        std::function<void()> finished;
        static void go(const std::shared_ptr<Walk>& self) {
            if (self->next == self->count) return self->finished();
            // The index moves on before the step's body runs, because a step may call `next` at
            // once, inside this call. With a count of 2 the order is step 0, step 1, then
            // `finished`; a count of 0 goes straight to `finished`.
            self->step(self->next++, [self] { go(self); });
        }
    };
    Walk::go(std::make_shared<Walk>(Walk{.count = count, .step = std::move(step), .finished = std::move(finished)}));
}

} // namespace

// The calls to the tool and what is known of the pictures; shared with the answers on their
// way, which go nowhere once the object has gone. Main thread.
struct XfceDesktopPictures::Memory {
    Memory(MainLoop& loop, std::filesystem::path program) : tool(std::move(program)), calls(loop, kCallLimit) {}
    std::filesystem::path tool;
    ProgramAnswer::CallSequence calls;
    std::unique_ptr<AskedDesktopPictures> asked;

    // The monitor's properties as the listing says: no value without a listing. The second of
    // each pair says whether the listing has it (else it is the first workspace of a desktop
    // that never had a backdrop).
    void properties(const Turn& turn, const std::string& monitor,
                    std::function<void(std::optional<std::vector<std::pair<std::string, bool>>>)> done) const {
        // The channel is listed anew for each operation, so monitors and workspaces added since
        // the last one are found.
        turn.ask({.executable = tool, .arguments = {"-c", kChannel, "-l"}},
                 [monitor, done = std::move(done)](std::optional<std::string> listing) {
                     if (!listing) return done(std::nullopt);
                     std::vector<std::pair<std::string, bool>> found;
                     for (auto& property : propertiesIn(*listing, monitor)) {
                         // Tells a property read from the listing from the one propertiesIn()
                         // makes up when there is none. The newline makes the match run to the end
                         // of a line, so a longer property that merely begins the same way does
                         // not count.
                         const bool listed = listing->find(property + "\n") != std::string::npos;
                         found.emplace_back(std::move(property), listed);
                     }
                     done(std::move(found));
                 });
    }
};

// The initialisers depend on the members' declared order: the shared state is built from the
// server and the tool's path, so both must come before it. The asking function is set in the body
// because it needs a weak pointer to that state; a strong one would make a cycle, since the state
// owns the object that owns the function.
XfceDesktopPictures::XfceDesktopPictures(std::shared_ptr<WindowServer> server, std::filesystem::path tool)
    : mServer(std::move(server)),
      mTool(!tool.empty() ? std::move(tool) : ProgramAnswer::onPath("xfconf-query").value_or("xfconf-query")),
      mMemory(std::make_shared<Memory>(mServer->mainLoop(), mTool)) {
    // The listing first, then each property in turn until one names a picture.
    mMemory->asked = std::make_unique<AskedDesktopPictures>(
        mServer, [memory = std::weak_ptr(mMemory), server = std::weak_ptr(mServer)](const std::string& screenKey,
                                                                                   auto done) {
            const auto live = memory.lock();
            const auto liveServer = server.lock();
            const auto screen =
                liveServer ? WindowServerDesktopPictures::screenWithKey(*liveServer, screenKey) : std::nullopt;
            if (!live || !screen) {
                // The answer "none" is posted to the loop, so whoever asks is not called back from
                // inside its own request. With the server gone there is no loop to post to, and no
                // answer is given.
                if (liveServer) liveServer->mainLoop().async([done = std::move(done)] { done(std::nullopt); });
                return;
            }
            live->calls.then([memory, monitor = screen->localizedName, done = std::move(done)](Turn turn) {
                const auto live = memory.lock();
                if (!live) return;
                live->properties(turn, monitor, [turn, tool = live->tool, done](auto properties) {
                    // Without a listing nothing is known: no property is guessed.
                    if (!properties) return done(std::nullopt);
                    auto found = std::make_shared<std::optional<std::filesystem::path>>();
                    inTurn(
                        properties->size(),
                        [turn, tool, properties, found](std::size_t index, std::function<void()> next) {
                            // Once a picture is found, the remaining steps pass straight through
                            // without running the tool.
                            if (*found) return next();
                            turn.ask({.executable = tool, .arguments = {"-c", kChannel, "-p", (*properties)[index].first}},
                                     [found, next](std::optional<std::string> value) {
                                         const auto path = value ? firstLine(*value) : std::string();
                                         // Only an absolute path counts as a picture. An empty
                                         // value, or a property that did not answer, leaves the
                                         // search to go on with the next property.
                                         if (!path.empty() && path.front() == '/') *found = std::filesystem::path(path);
                                         next();
                                     });
                        },
                        [found, done] { done(*found); });
                });
            });
        });
}

XfceDesktopPictures::~XfceDesktopPictures() {
    // The monitor goes first: nothing asks whether it runs any more.
    mMemory->asked->setFollowed({});
}

void XfceDesktopPictures::watch(const MainLoopHandle& loop, std::function<void()> changed) {
    // The last answers are old once the desktop says a picture changed (this lives as long as the
    // monitor that calls).
    changed = [asked = mMemory->asked.get(), changed = std::move(changed)] {
        // Expiring comes before the notice, so a listener that asks for the picture at once does
        // not meet an answer still counted as fresh.
        asked->expire();
        if (changed) changed();
    };
    mMonitor = std::make_unique<DesktopPicturesMonitor>(
        ProcessLaunch{.executable = mTool, .arguments = {"-c", kChannel, "-m"}, .standardError = ProcessStream::null},
        [](const std::string& line) {
            // Lets through a line such as "set:
            // /backdrop/screen0/monitorDP-1/workspace0/last-image" and drops changes to a
            // backdrop's other properties, for example one ending in "/image-style".
            return line.find("/backdrop/") != std::string::npos && line.ends_with("/last-image");
        }, loop, std::move(changed));
    // While it runs, its word is what makes the last answers old: the tool is not asked again
    // before.
    mMemory->asked->setFollowed([monitor = mMonitor.get()] { return monitor->isRunning(); });
}

std::vector<std::string> XfceDesktopPictures::screenKeys() const {
    return WindowServerDesktopPictures::keysOf(mServer->screens());
}

// Chooses in three stages: the properties that name this monitor, else every backdrop in the
// listing, else one made-up property. The result is therefore never empty, and callers have at
// least one property to ask for or write.
std::vector<std::string> XfceDesktopPictures::propertiesIn(const std::string& listing, const std::string& monitorName) {
    std::vector<std::string> all, named;
    std::istringstream lines(listing);
    // The slashes on both sides make the name match whole: "/monitorDP-1/" is not found in a
    // property of monitor "DP-10".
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
    // The screen is looked up first, so an answer kept for a screen that has since been unplugged
    // is not given.
    if (!WindowServerDesktopPictures::screenWithKey(*mServer, screenKey)) return std::nullopt;
    return mMemory->asked->picture(screenKey);
}

bool XfceDesktopPictures::hasAnswer(const std::string& screenKey) const { return mMemory->asked->hasAnswer(screenKey); }

DesktopPictureOptions XfceDesktopPictures::options(const std::string&) const { return {}; }

// Two results without a picture must be told apart: an empty reading says there is nothing to
// restore, while no value says the state could not be learned. A screen that is not there gets the
// empty reading, directly and not through `loop`.
void XfceDesktopPictures::readPicture(const std::string& screenKey, const MainLoopHandle& loop,
                                      std::function<void(std::optional<DesktopPictureReading>)> answered) {
    const auto screen = WindowServerDesktopPictures::screenWithKey(*mServer, screenKey);
    if (!screen) {
        answered(DesktopPictureReading{});
        return;
    }
    const auto reply = [loop, answered = std::move(answered)](std::optional<DesktopPictureReading> reading) {
        loop.async([answered, reading = std::move(reading)] { answered(reading); });
    };
    // Every property of the screen, after every change asked for before.
    mMemory->calls.then([memory = std::weak_ptr(mMemory), monitor = screen->localizedName, reply](Turn turn) {
        const auto live = memory.lock();
        if (!live) return reply(std::nullopt);
        live->properties(turn, monitor, [turn, tool = live->tool, reply](auto properties) {
            if (!properties) return reply(std::nullopt);
            // Gathered across the walk and shared by its callbacks. `first` keeps the first
            // absolute path in property order, the same choice picture() makes; `images` and
            // `absent` hold what is needed to restore each property.
            struct Found {
                bool complete = true;
                std::optional<std::filesystem::path> first;
                PropertyList::Dictionary images;
                PropertyList::Array absent;
            };
            auto found = std::make_shared<Found>();
            inTurn(
                properties->size(),
                [turn, tool, properties, found](std::size_t index, std::function<void()> next) {
                    const auto& [property, listed] = (*properties)[index];
                    turn.ask({.executable = tool, .arguments = {"-c", kChannel, "-p", property}},
                             [found, next, property, listed](std::optional<std::string> value) {
                                 // A listed property that does not answer leaves its picture unknown.
                                 if (!value && listed) found->complete = false;
                                 // Every value as it is, and the properties not there, for putBack().
                                 if (!listed) found->absent.push_back(PropertyList(property));
                                 const auto path = value ? firstLine(*value) : std::string();
                                 // An empty value is stored too, so a property that was set to
                                 // nothing is restored to nothing and not mistaken for a missing
                                 // one.
                                 if (value && listed) found->images[property] = path;
                                 if (!path.empty() && path.front() == '/' && !found->first)
                                     found->first = std::filesystem::path(path);
                                 next();
                             });
                },
                [found, reply] {
                    // One listed property without an answer discards the whole reading: a partial
                    // one would later restore some workspaces and silently leave others changed.
                    if (!found->complete) return reply(std::nullopt);
                    DesktopPictureReading reading{.picture = found->first};
                    if (!found->images.empty()) reading.options[std::string(imagesKey)] = found->images;
                    // On a desktop that never had a backdrop the reading has no picture and no
                    // images, just the made-up property in this list, which is enough for
                    // putBack() to remove it again.
                    if (!found->absent.empty()) reading.options[std::string(absentKey)] = found->absent;
                    reply(std::move(reading));
                });
        });
    });
}

void XfceDesktopPictures::setPicture(const std::filesystem::path& picture, const DesktopPictureOptions& options,
                                     const std::string& screenKey, const MainLoopHandle& loop,
                                     std::function<void(bool applied)> done) {
    const auto screen = WindowServerDesktopPictures::screenWithKey(*mServer, screenKey);
    std::error_code error;
    // These refusals call `done` directly, before this function returns; the later ones go through
    // `loop`. Callers must be ready for both.
    if (!screen || !std::filesystem::is_regular_file(picture, error)) {
        done(false);
        return;
    }
    // Made absolute here, against the current directory at the time of the call, since the desktop
    // reads the path from another process and the reading code accepts only paths that begin with
    // a slash.
    const auto path = std::filesystem::absolute(picture).string();
    PropertyList::Dictionary images;
    if (const auto given = options.find(imagesKey); given != options.end() && given->second.dictionary())
        images = *given->second.dictionary();
    // Recorded before the tool is asked, so picture() gives the new path while the change is still
    // waiting its turn.
    mMemory->asked->setKnown(screenKey, path);
    const auto reply = [loop, done = std::move(done)](bool applied) {
        if (!applied) xfceLog().error("the desktop did not take the backdrop");
        loop.async([done, applied] { done(applied); });
    };
    mMemory->calls.then([memory = std::weak_ptr(mMemory), monitor = screen->localizedName, path, images,
                         reply](Turn turn) {
        const auto live = memory.lock();
        if (!live) return reply(false);
        live->properties(turn, monitor, [turn, tool = live->tool, path, images, reply](auto properties) {
            if (!properties) return reply(false);
            // Taken only where every property took it: a file one of them still names is not
            // given up.
            auto every = std::make_shared<bool>(true);
            // A refused property does not stop the walk: the others are still written, and the
            // flag, once false, stays false to the end.
            inTurn(
                properties->size(),
                [turn, tool, properties, path, images, every](std::size_t index, std::function<void()> next) {
                    const auto& property = (*properties)[index].first;
                    // Each property its own picture where one is given for it.
                    std::string value = path;
                    // With a picture "/new.png" and an image "/old.png" given for workspace0
                    // alone, workspace0 gets "/old.png" and workspace1 gets "/new.png".
                    if (const auto own = images.find(property); own != images.end() && own->second.string())
                        value = *own->second.string();
                    // "-n -t string" makes the property where it is missing and sets it where it is there.
                    turn.ask({.executable = tool,
                              .arguments = {"-c", kChannel, "-p", property, "-n", "-t", "string", "-s", value}},
                             [every, next](const std::optional<std::string>& printed) {
                                 *every = *every && printed.has_value();
                                 next();
                             });
                },
                [every, reply] { reply(*every); });
        });
    });
}

// Restores a reading from readPicture() without listing the channel again, because the reading
// already names its properties. The steps are collected in one list, where a property with a value
// is to be written and one without a value is to be removed.
void XfceDesktopPictures::putBack(const DesktopPictureReading& reading, const std::string& screenKey,
                                  const MainLoopHandle& loop, std::function<void(bool applied)> done) {
    if (!WindowServerDesktopPictures::screenWithKey(*mServer, screenKey)) {
        done(false);
        return;
    }
    // Each property read back to its value, and those that were not there taken away again; a
    // reading of an older kind names its picture only, which every property is given.
    std::vector<std::pair<std::string, std::optional<std::string>>> writes;
    if (const auto given = reading.options.find(imagesKey); given != reading.options.end() && given->second.dictionary())
        for (const auto& [property, value] : *given->second.dictionary())
            if (value.string()) writes.emplace_back(property, *value.string());
    if (const auto given = reading.options.find(absentKey); given != reading.options.end() && given->second.array())
        for (const auto& property : *given->second.array())
            if (property.string()) writes.emplace_back(*property.string(), std::nullopt);
    // A reading with neither properties nor a picture has nothing to undo, which counts as
    // success. One with just a picture goes through setPicture(), where the file must still exist.
    if (writes.empty()) {
        if (!reading.picture) {
            done(true);
            return;
        }
        setPicture(*reading.picture, reading.options, screenKey, loop, std::move(done));
        return;
    }
    // picture() must stop giving the replaced picture at once: it takes the restored one if the
    // reading names it, and otherwise the old answers are marked out of date so that the tool is
    // asked again.
    if (reading.picture) mMemory->asked->setKnown(screenKey, *reading.picture);
    else mMemory->asked->expire();
    const auto reply = [loop, done = std::move(done)](bool applied) {
        if (!applied) xfceLog().error("the desktop did not take back the user's backdrop");
        loop.async([done, applied] { done(applied); });
    };
    mMemory->calls.then([memory = std::weak_ptr(mMemory), writes, reply](Turn turn) {
        const auto live = memory.lock();
        if (!live) return reply(false);
        auto every = std::make_shared<bool>(true);
        inTurn(
            writes.size(),
            [turn, tool = live->tool, writes, every](std::size_t index, std::function<void()> next) {
                const auto& [property, value] = writes[index];
                std::vector<std::string> arguments{"-c", kChannel, "-p", property};
                // Writing uses the same arguments as setPicture(), so a property deleted in the
                // meantime is created again; "-r" resets one that was not there when the reading
                // was made.
                if (value) arguments.insert(arguments.end(), {"-n", "-t", "string", "-s", *value});
                else arguments.push_back("-r");
                turn.ask({.executable = tool, .arguments = std::move(arguments)},
                         [every, next](const std::optional<std::string>& printed) {
                             *every = *every && printed.has_value();
                             next();
                         });
            },
            [every, reply] { reply(*every); });
    });
}

void XfceDesktopPictures::dropWaiting() { mMemory->calls.giveUpWaiting(); }

// An unknown screen is ignored without an error. The file is checked here as well as in
// setPicture(), because there a missing file only reports false, and the empty callback passed
// below would lose it; here it reaches the caller as an exception.
void XfceDesktopPictures::set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
                              const std::string& screenKey) {
    if (!WindowServerDesktopPictures::screenWithKey(*mServer, screenKey)) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(picture, error))
        throw DesktopPictureError("no picture at " + picture.string());
    setPicture(picture, options, screenKey, mServer->mainLoop().handle(), [](bool) {});
}

} // namespace tessaly::platform
