// A stand-in wallpaper agent for tests: it loads the agent's kit, starts the real plug-in with one
// end of a socket pair, and runs the steps given on its command line, one after the other:
//
//   acquire NAME KIND WIDTH HEIGHT SCALE [DISPLAY]   KIND: desktop, lock or preview
//   composite NAME FILE.png      the place's last committed tree, drawn
//   snapshot NAME FILE.png       asks for a snapshot and writes its picture
//   settings FILE.plist          asks for the settings view models (XML property list)
//   invalidate NAME
//   post NOTIFICATION            posts a distributed notification
//   wait SECONDS
//   close                        ends the connection
//   wait-exit SECONDS            waits for the plug-in to end and prints "exited STATUS"
//
// Options before the steps: --plugin PATH, --kit PATH, --exchange FOLDER, and --env NAME=VALUE
// (repeatable) for the plug-in's environment. Every outcome is printed as one line on standard
// output; the exit status is 0 when every step could be run.
#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/PropertyList.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Ipc/IpcClassRegistry.hpp"
#include "Platform/Ipc/IpcConnection.hpp"
#include "Platform/Ipc/IpcLayerTree.hpp"
#include "Platform/Ipc/IpcPropertyList.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tessaly::platform;

namespace {

// Drives the agent's side of the connection from one thread: main forks the plug-in, exports the
// methods it may call back, then walks the command line step by step. Requests go out through ask,
// which blocks until the reply is in, and the place names given to acquire are mapped to an id and
// a context number. The plug-in's committed layer trees arrive on their own and are kept by
// context number in Trees, so composite needs an acquire of the same name first and a commit that
// has already come in. This list names the classes that ask accepts in replies.
const IpcClassSet replyClasses{"NSString",
                               "NSNumber",
                               "NSData",
                               "NSArray",
                               "NSDictionary",
                               "NSURL",
                               "NSError",
                               "WallpaperRemoteContextXPC",
                               "WallpaperSnapshotXPC",
                               "WallpaperSettingsViewModelsXPC",
                               "IOSurface",
                               "NSValue",
                               "NSUUID"};

// The newest tree of each remote context. The commit handler writes it while the steps read it, so
// each access to byContext holds the mutex.
struct Trees {
    std::mutex mutex;
    std::map<std::uint32_t, RemoteLayerTree> byContext;
};

// Calls the plug-in and waits for the reply.
std::optional<std::vector<IpcValue>> ask(IpcConnection& connection, const std::string& selector,
                                         std::vector<IpcValue> arguments, std::size_t replyCount) {
    // The lock, the condition and the result live on this stack frame and the reply handler
    // reaches them by reference. The calling thread sleeps here, so the reply has to be delivered
    // on another one.
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::vector<IpcValue>> result;
    // Each reply argument gets its own class set, so replyCount has to match the selector's reply:
    // 2 for a value and an error, 1 for invalidateWithId:reply:.
    connection.call(selector, std::move(arguments),
                    std::vector<IpcClassSet>(replyCount, replyClasses),
                    [&](const std::vector<IpcValue>& values) {
                        std::lock_guard lock(mutex);
                        result = values;
                        done.notify_all();
                    });
    std::unique_lock lock(mutex);
    // The predicate covers a reply that lands before the wait starts as well as spurious wake-ups.
    // After 20 seconds without one the result is still empty, and callers take that as no answer.
    done.wait_for(lock, std::chrono::seconds(20), [&] { return result.has_value(); });
    return result;
}

// Searches the members in order and returns the first with this label. A value that is no object,
// or an object without the label, gives an empty IpcValue, so callers can chain an accessor such
// as unsigned32() and test only its result.
IpcValue member(const IpcValue& object, const std::string& name) {
    if (auto target = object.object())
        for (auto& [label, value] : target->members)
            if (label == name) return value;
    return {};
}

IpcValue make(const std::string& className, std::vector<std::pair<std::string, IpcValue>> members) {
    return IpcValue::object(className, std::move(members));
}

// Copies row by row because a surface's rows may be padded: the source advances by bytesPerRow
// while only width * 4 bytes, four to a pixel, are taken from each row.
Bitmap bitmapOf(const SharedSurface& surface) {
    Bitmap bitmap(surface.width(), surface.height());
    for (int y = 0; y < surface.height(); ++y)
        std::memcpy(bitmap.row(y).data(), surface.baseAddress() + y * surface.bytesPerRow(),
                    static_cast<std::size_t>(surface.width()) * 4);
    return bitmap;
}

// Draws a layer and then its sublayers on top, in list order. Each call moves the origin to its
// own frame, so a sublayer's frame counts from its parent's corner, and the save and restore pair
// undoes the move, the alpha and the clip for the next sibling. A hidden or fully transparent
// layer drops its whole subtree.
void draw(Canvas& canvas, const RemoteLayerTree& tree) {
    if (tree.hidden || tree.opacity <= 0) return;
    canvas.save();
    canvas.translate(tree.frame.x, tree.frame.y);
    canvas.setAlpha(tree.opacity);
    Rect bounds{0, 0, tree.frame.width, tree.frame.height};
    if (tree.masksToBounds) canvas.clipToRect(bounds);
    if (tree.backgroundColor) canvas.fillRect(bounds, *tree.backgroundColor);
    if (tree.contents && tree.contents->width() > 0 && tree.contents->height() > 0) {
        auto picture = bitmapOf(*tree.contents);
        Rect target = bounds;
        // The aspect modes keep the picture's proportions and centre it; other gravities stretch
        // it to the bounds. For a 200x100 picture in 400x300 bounds, sx is 2 and sy is 3. Fill
        // takes 3, giving 600x300 at x -100, and fit takes 2, giving 400x200 at y 50.
        if (tree.contentsGravity == ContentsGravity::resizeAspectFill ||
            tree.contentsGravity == ContentsGravity::resizeAspect) {
            double sx = bounds.width / picture.width(), sy = bounds.height / picture.height();
            double scale = tree.contentsGravity == ContentsGravity::resizeAspectFill
                               ? std::max(sx, sy)
                               : std::min(sx, sy);
            double width = picture.width() * scale, height = picture.height() * scale;
            target = {(bounds.width - width) / 2, (bounds.height - height) / 2, width, height};
        }
        // An aspect-fill target can reach past the bounds, so the picture is clipped to them. The
        // inner save and restore ends that clip before the sublayers, which may lie outside the
        // layer unless masksToBounds is set.
        canvas.save();
        canvas.clipToRect(bounds);
        canvas.drawBitmap(picture, target);
        canvas.restore();
    }
    for (auto& sublayer : tree.sublayers)
        draw(canvas, sublayer);
    canvas.restore();
}

} // namespace

// Returns 2 for bad usage, a kit that does not load or an unknown step, 1 when a step has counted
// a failure, and 0 otherwise.
int main(int argc, char** argv) {
    std::string plugin, kit, exchange;
    std::vector<std::string> environment;
    int index = 1;
    // Reads options in pairs and stops at the first word that is none of them, which is the first
    // step. With --plugin P --kit K wait 1, index goes 1, 3, 5 and stays at 5, on wait. A single
    // last word such as close ends the loop through the bound instead, with index on it.
    for (; index + 1 < argc; index += 2) {
        std::string option = argv[index];
        if (option == "--plugin")
            plugin = argv[index + 1];
        else if (option == "--kit")
            kit = argv[index + 1];
        else if (option == "--exchange")
            exchange = argv[index + 1];
        else if (option == "--env")
            environment.emplace_back(argv[index + 1]);
        else
            break;
    }
    if (plugin.empty() || kit.empty()) {
        std::cerr << "usage: tessaly-wallpaper-agent --plugin PATH --kit PATH [--exchange FOLDER] "
                     "steps...\n";
        return 2;
    }
    if (auto error = IpcClassRegistry::loadKit(kit)) {
        std::cerr << "kit: " << *error << '\n';
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);

    auto [mine, theirs] = IpcConnection::socketPair();
    char self[4096];
    // readlink adds no terminator, hence the byte kept free in the buffer and the zero written at
    // the returned length. On failure the length is -1 and the path becomes an empty string.
    auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = 0;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(mine);
        // The copy's number stays valid across execl and is handed to the plug-in as the
        // --connection-fd argument.
        int descriptor = ::dup(theirs); // without close-on-exec
        ::setenv("TESSALY_WALLPAPER_AGENT", self, 1);
        ::setenv("TESSALY_WALLPAPER_KIT", kit.c_str(), 1);
        if (!exchange.empty()) ::setenv("TESSALY_WALLPAPER_EXCHANGE", exchange.c_str(), 1);
        // putenv keeps the pointer rather than a copy, so the strings must live until execl;
        // environment outlasts this block. Coming after the setenv calls, an --env entry overrides
        // the variables set above.
        for (auto& entry : environment)
            ::putenv(entry.data());
        // If the plug-in cannot be started, execl returns and the child ends with 127, which
        // wait-exit then prints as its status.
        auto text = std::to_string(descriptor);
        ::execl(plugin.c_str(), plugin.c_str(), "--connection-fd", text.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(theirs);

    Trees trees;
    std::atomic<int> invalidations{0};
    std::atomic<int> settingsPushes{0};
    auto connection = IpcConnection::make(mine, "agent");
    const IpcClassSet any{"NSString",      "NSNumber",     "NSData",
                          "NSArray",       "NSDictionary", "NSURL",
                          "NSError",       "IOSurface",    "WallpaperSettingsViewModelsXPC",
                          "WallpaperIDXPC"};
    // Stores each commit whole, in place of the context's earlier tree. If the number or the tree
    // cannot be read, the commit is dropped and the earlier tree stays.
    connection->exportMethod("commitRemoteContext:tree:", {any, any},
                             [&](auto& arguments, IpcReply) {
                                 auto id = arguments[0].unsigned32();
                                 auto tree = remoteLayerTree(arguments[1]);
                                 if (!id || !tree) return;
                                 std::lock_guard lock(trees.mutex);
                                 trees.byContext[*id] = std::move(*tree);
                             });
    // The empty value acknowledges the call; the count is printed after the last step.
    connection->exportMethod("invalidateSnapshotsWithReply:", {}, [&](auto&, IpcReply reply) {
        ++invalidations;
        reply({IpcValue()});
    });
    connection->exportMethod("updateSettingsViewModels:reply:", {any}, [&](auto&, IpcReply reply) {
        ++settingsPushes;
        reply({IpcValue()});
    });
    // This selector has no reply part, so nothing is sent back.
    connection->exportMethod("pingWithId:", {any}, [](auto&, IpcReply) {});
    connection->exportMethod("requestReadOnlyAccessTo:reply:", {any},
                             [](auto&, IpcReply reply) { reply({IpcValue()}); });
    std::atomic<bool> ended{false};
    connection->setInvalidationHandler([&] { ended = true; });
    // Comes after the exports and the invalidation handler, so they are in place before the
    // connection starts to deliver calls.
    connection->resume();

    // Place name to the id sent to the plug-in and the context number it answered with. Only a
    // successful acquire adds an entry, and invalidate leaves it there, so a later composite can
    // still draw the last tree.
    std::map<std::string, std::pair<IpcUuid, std::uint32_t>> places;
    // A known name gives its id again, so a second acquire asks for the same place. An unknown
    // name gets a new random id on each call, which is not remembered here.
    auto placeID = [&](const std::string& name) {
        auto found = places.find(name);
        return found == places.end() ? IpcUuid::random() : found->second.first;
    };
    int failures = 0;
    // Steps missing their last arguments read empty strings instead of running past argv; atof
    // turns those into 0.
    auto arg = [&](int i) { return i < argc ? std::string(argv[i]) : std::string(); };
    // Each step moves i past its own arguments, so the loop header has no increment.
    for (int i = index; i < argc;) {
        std::string step = argv[i];
        if (step == "acquire") {
            auto name = arg(i + 1), kind = arg(i + 2);
            double width = std::atof(arg(i + 3).c_str()), height = std::atof(arg(i + 4).c_str()),
                   scale = std::atof(arg(i + 5).c_str());
            i += 6;
            std::vector<std::pair<std::string, IpcValue>> destination{
                {"size", IpcValue(IpcSize{width, height})}, {"scaleFactor", IpcValue(scale)}};
            // The display is optional and is recognised by a leading digit. No step name starts
            // with one, so acquire A desktop 800 600 2 wait 1 leaves wait to be read as the next
            // step.
            if (i < argc && std::isdigit(static_cast<unsigned char>(argv[i][0])))
                destination.emplace_back(
                    "directDisplayID", IpcValue(static_cast<std::uint32_t>(std::atol(argv[i++]))));
            auto id = placeID(name);
            auto request =
                make("WallpaperCreationRequestXPC",
                     {{"rawValue", make("WallpaperCreationRequest",
                                        {{"destination", make("WallpaperDestination", destination)},
                                         {"isPreview", IpcValue(kind == "preview")}})}});
            auto reply = ask(*connection, "acquireWithId:request:reply:",
                             {make("WallpaperIDXPC", {{"rawValue", IpcValue(id)}}), request}, 2);
            // The first reply value carries the context number in its box member. It is the same
            // number the plug-in sends with commitRemoteContext:tree:, which is how composite
            // finds the tree.
            auto context =
                reply && !reply->empty() ? member((*reply)[0], "box").unsigned32() : std::nullopt;
            if (context) {
                places[name] = {id, *context};
                std::cout << "acquired " << name << " context " << *context << std::endl;
            } else {
                // The second reply value is the error. It is absent when the call timed out, and
                // the line then ends after "failed".
                auto error = reply && reply->size() > 1 ? (*reply)[1].error() : nullptr;
                std::cout << "acquire " << name << " failed"
                          << (error ? " " + error->domain + " " + std::to_string(error->code) +
                                          " " + error->description
                                    : "")
                          << std::endl;
                ++failures;
            }
        } else if (step == "composite") {
            auto name = arg(i + 1), file = arg(i + 2);
            i += 3;
            auto found = places.find(name);
            std::optional<RemoteLayerTree> tree;
            if (found != places.end()) {
                // Copies the tree under the lock, so drawing and writing the file do not hold up
                // new commits.
                std::lock_guard lock(trees.mutex);
                if (auto entry = trees.byContext.find(found->second.second);
                    entry != trees.byContext.end())
                    tree = entry->second;
            }
            // Nothing is waited for here: a tree that has not arrived yet counts as a failure, so
            // a wait step may be needed after acquire. i has already moved on, so continue goes to
            // the next step.
            if (!tree) {
                std::cout << "composite " << name << " none" << std::endl;
                ++failures;
                continue;
            }
            // Fractions are cut off and each side is at least 1: a frame 100.7 by 0.5 gives a
            // 100x1 picture.
            Bitmap picture(std::max(1, int(tree->frame.width)),
                           std::max(1, int(tree->frame.height)));
            {
                Canvas canvas(picture);
                draw(canvas, *tree);
            }
            writeImageFile(file, picture, ImageFormat::png);
            std::cout << "composited " << name << " layers " << tree->sublayers.size() << std::endl;
        } else if (step == "snapshot") {
            auto name = arg(i + 1), file = arg(i + 2);
            i += 3;
            auto reply = ask(*connection, "snapshotWithId:reply:",
                             {make("WallpaperIDXPC", {{"rawValue", IpcValue(placeID(name))}})}, 2);
            auto surface =
                reply && !reply->empty() ? member((*reply)[0], "rawValue").surface() : nullptr;
            if (surface) {
                writeImageFile(file, bitmapOf(*surface), ImageFormat::png);
                std::cout << "snapshot " << name << " " << surface->width() << "x"
                          << surface->height() << std::endl;
            } else {
                // Having no snapshot is printed as an outcome but not added to failures; settings
                // none is treated the same way.
                std::cout << "snapshot " << name << " none" << std::endl;
            }
        } else if (step == "settings") {
            auto file = arg(i + 1);
            i += 2;
            auto reply = ask(
                *connection, "provideSettingsViewModelsWithContentTypes:reply:",
                {make("WallpaperContentTypeSetXPC", {{"rawValue", IpcValue(IpcValue::Array{})}})},
                2);
            auto models = reply && !reply->empty()
                              ? member((*reply)[0], "WallpaperSettingsViewModels")
                              : IpcValue();
            if (models.dictionary()) {
                auto bytes = propertyList(models).serialize(PropertyList::Format::xml);
                std::ofstream(file) << bytes;
                std::cout << "settings received" << std::endl;
            } else {
                std::cout << "settings none" << std::endl;
            }
        } else if (step == "invalidate") {
            auto name = arg(i + 1);
            i += 2;
            ask(*connection, "invalidateWithId:reply:",
                {make("WallpaperIDXPC", {{"rawValue", IpcValue(placeID(name))}})}, 1);
            std::cout << "invalidated " << name << std::endl;
        } else if (step == "post") {
            // The centre needs a loop to be constructed, but posting does not run it.
            MainLoop loop;
            DistributedNotificationCenter(DistributedNotificationCenter::defaultFolder(), loop)
                .post(arg(i + 1));
            std::cout << "posted " << arg(i + 1) << std::endl;
            i += 2;
        } else if (step == "wait") {
            std::this_thread::sleep_for(
                std::chrono::duration<double>(std::atof(arg(i + 1).c_str())));
            i += 2;
        } else if (step == "close") {
            connection->invalidate();
            std::cout << "closed" << std::endl;
            i += 1;
        } else if (step == "wait-exit") {
            // Polls every 20 ms with WNOHANG, which returns 0 while the plug-in still runs.
            // waitpid is called before the time is checked, so wait-exit 0 still looks once.
            auto limit = std::chrono::steady_clock::now() +
                         std::chrono::duration<double>(std::atof(arg(i + 1).c_str()));
            i += 2;
            int status = 0;
            pid_t done = 0;
            while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // A plug-in ended by a signal is shown the way shells do, as 128 plus the signal:
            // SIGTERM, 15, prints 143.
            if (done == child) {
                std::cout << "exited "
                          << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status))
                          << std::endl;
                // The child has been reaped, so its pid may be used again by another process; 0
                // keeps the end of main from signalling it.
                child = 0;
            } else {
                std::cout << "still running" << std::endl;
                ++failures;
            }
        } else {
            std::cerr << "unknown step " << step << '\n';
            return 2;
        }
    }
    std::cout << "snapshot invalidations " << invalidations << ", settings pushes "
              << settingsPushes << std::endl;
    connection->invalidate();
    // The test also matters for kill itself, where 0 would mean the whole process group and -1
    // nearly every process.
    if (child > 0) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
    return failures == 0 ? 0 : 1;
}
