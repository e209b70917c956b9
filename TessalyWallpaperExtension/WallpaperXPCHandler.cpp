/*
 * Answers the wallpaper agent's calls over the connection and sends it settings, snapshot
 * invalidations and layer commits in return. exportOn registers a closure for each selector in the
 * table; handle passes four of them to methods of their own and gives the rest fixed answers.
 * Whatever touches the places or the record is posted to the store's queue, so acquire, snapshot
 * and settings requests are answered from there. The agent is held weakly, and once it is gone the
 * calls to it do nothing.
 */
#include "TessalyWallpaperExtension/WallpaperXPCHandler.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Ipc/IpcLayerTree.hpp"
#include "Platform/Windowing/RemoteLayerContext.hpp"
#include "TessalyWallpaperExtension/WallpaperLog.hpp"
#include "TessalyWallpaperExtension/WallpaperRuntimeValues.hpp"
#include "TessalyWallpaperExtension/WallpaperSettings.hpp"
#include "TessalyWallpaperExtension/WallpaperStore.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace tessaly::extension {

using platform::IpcReply;
using platform::IpcUuid;
using platform::IpcValue;

namespace {

std::string shortID(const IpcUuid& id) {
    return id.string().substr(0, 8);
}

// The decimal form of a floating-point number, always with a fraction ("2.0", "1.5").
std::string decimal(double value) {
    std::ostringstream text;
    text << value;
    auto result = text.str();
    // Text holding n or i is nan or inf and stays as it is. The value 2 prints as "2" and becomes
    // "2.0"; 1000000 prints as "1e+06" and keeps that form.
    if (result.find_first_of(".eE") == std::string::npos &&
        result.find_first_of("ni") == std::string::npos)
        result += ".0";
    return result;
}

// Queue only, since it reads the store's record. The revision is 0 when there is no record, the
// time is in seconds since 1970, and an empty problem means the acquire succeeded.
void writeStatus(WallpaperStore& store, const std::string& problem) {
    auto& current = store.current();
    LockScreenExchange::Status status{
        .revision = current ? current->revision : 0,
        .pid = static_cast<std::int32_t>(::getpid()),
        .acquired =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count(),
        .problem = problem};
    LockScreenExchange::write(status, store.options().folder, store.context().distributed);
}

} // namespace

// exportOn offers only what is listed here, so a new branch in handle needs an entry too. The
// number leaves out the reply: acquireWithId:request:reply: has 2.
const std::vector<WallpaperXPCHandler::Request>& WallpaperXPCHandler::requests() {
    static const std::vector<Request> table{
        {"acquireWithId:request:reply:", 2},
        {"updateWithId:request:reply:", 2},
        {"invalidateWithId:reply:", 1},
        {"snapshotWithId:reply:", 1},
        {"provideSettingsViewModelsWithContentTypes:reply:", 1},
        {"addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:", 2},
        {"removeChoiceRequestWithChoiceRequest:reply:", 1},
        {"selectedChoicesDidChangeFor:reply:", 1},
        {"invokeContextMenuActionWithMenuItemID:groupItemID:reply:", 2},
        {"isChoiceDownloadedWith:reply:", 1},
        {"downloadWithChoiceID:reply:", 1},
        {"pauseDownloadFor:reply:", 1},
        {"cancelDownloadFor:reply:", 1},
        {"resumeDownloadFor:reply:", 1},
        {"removeDownloadFor:reply:", 1},
        {"migrateSelectedChoiceFor:reply:", 1},
        {"migrateFrom:to:reply:", 2},
        {"skipShuffledContentWithId:reply:", 1},
        {"canSkipShuffledContentWithId:reply:", 1},
        {"handleDebugRequestFor:reply:", 1},
        {"handleNotificationWithNamed:reply:", 1},
    };
    return table;
}

WallpaperXPCHandler::WallpaperXPCHandler(pid_t pid, std::shared_ptr<WallpaperStore> store)
    : mPid(pid), mStore(std::move(store)) {}

platform::IpcError WallpaperXPCHandler::failure(std::int64_t code, std::string description) {
    return {
        .domain = std::string(errorDomain), .code = code, .description = std::move(description)};
}

// The handler must already be owned by a shared_ptr, or weak_from_this is empty and the closures
// do nothing. They hold it weakly so that the connection does not keep it alive. Every argument of
// a request gets the same class set.
void WallpaperXPCHandler::exportOn(platform::IpcConnection& connection,
                                   const platform::IpcClassSet& classes) {
    std::weak_ptr<WallpaperXPCHandler> weak = weak_from_this();
    for (auto& request : requests()) {
        connection.exportMethod(request.selector,
                                std::vector<platform::IpcClassSet>(request.arguments, classes),
                                [weak, selector = request.selector](
                                    const std::vector<IpcValue>& arguments, IpcReply reply) {
                                    if (auto self = weak.lock())
                                        self->handle(selector, arguments, std::move(reply));
                                });
    }
}

void WallpaperXPCHandler::handle(const std::string& selector,
                                 const std::vector<IpcValue>& arguments, IpcReply reply) {
    // A call with too few arguments yields empty values and does not read past the end of the
    // vector.
    auto argument = [&](std::size_t index) {
        return index < arguments.size() ? arguments[index] : IpcValue();
    };
    if (selector == "acquireWithId:request:reply:")
        return acquire(argument(0), argument(1), std::move(reply));
    if (selector == "invalidateWithId:reply:") return invalidate(argument(0), std::move(reply));
    if (selector == "snapshotWithId:reply:") return snapshot(argument(0), std::move(reply));
    if (selector == "provideSettingsViewModelsWithContentTypes:reply:")
        return provideSettingsViewModels(std::move(reply));
    // The fixed answers ignore their arguments.
    if (selector == "isChoiceDownloadedWith:reply:") return reply({IpcValue(true), IpcValue()});
    if (selector == "canSkipShuffledContentWithId:reply:")
        return reply({IpcValue(false), IpcValue()});
    if (selector == "addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:" ||
        selector == "migrateSelectedChoiceFor:reply:" || selector == "handleDebugRequestFor:reply:")
        return reply({IpcValue(), IpcValue()});
    // The remaining selectors, the update among them, get one empty value, the same reply
    // invalidate gives.
    reply({IpcValue()});
}

// The request is read on the calling thread; the place is found or made on the queue. The task
// holds the handler, so it lives until the reply has been sent.
void WallpaperXPCHandler::acquire(const IpcValue& idObject, const IpcValue& request,
                                  IpcReply reply) {
    auto destination = WallpaperRuntimeValues::destination(request);
    auto id = WallpaperRuntimeValues::uuid(idObject, 0);
    // Without a readable id, one is built from the display number, so repeated requests for a
    // display reach the same place. Display 26 is 1a in hex and gives
    // 00000000-0000-0000-0000-00000000001a; an absent display counts as 0.
    if (!id) {
        char text[40];
        std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012x",
                      destination.displayID.value_or(0));
        id = IpcUuid::parse(text);
        if (!id) id = IpcUuid::random();
    }
    auto self = shared_from_this();
    mStore->queue().async([self, id = *id, destination, reply = std::move(reply)] {
        auto& store = *self->mStore;
        auto place = store.surface(id, destination);
        std::optional<IpcValue> value;
        if (place) value = WallpaperRuntimeValues::remoteContext(place->context->contextId());
        if (place && value) {
            auto& current = store.current();
            wallpaperLog("acquire " + shortID(id) + " from pid " + std::to_string(self->mPid) +
                         ": " + std::to_string(std::lround(destination.width)) + "x" +
                         std::to_string(std::lround(destination.height)) + " @" +
                         decimal(destination.scale) + "x display " +
                         (destination.displayID ? std::to_string(*destination.displayID)
                                                : std::string("?")) +
                         " preview " + (destination.isPreview ? "true" : "false") + " context " +
                         std::to_string(place->context->contextId()) + " picture " +
                         (current && current->picture ? *current->picture : std::string("none")));
            reply({*value, IpcValue()});
            // Previews leave the status alone, on success and on failure, so they do not overwrite
            // what it says about a real place.
            if (!destination.isPreview) writeStatus(store, "");
            // The agent now knows the id; hand it the tree it names.
            store.commitOnMain(place->context);
        } else {
            wallpaperLog("acquire " + shortID(id) + ": no layer could be made");
            reply({IpcValue(), IpcValue(failure(4, "No layer could be made for the wallpaper"))});
            if (!destination.isPreview) writeStatus(store, "no layer could be made");
            // The agent cannot name a place it got no context for: do not keep it.
            if (place) store.discard(id);
        }
    });
}

// Replies without waiting for the queue, even when the id cannot be read. release only starts the
// teardown delay, so an acquire of the same id soon after still finds the place.
void WallpaperXPCHandler::invalidate(const IpcValue& idObject, IpcReply reply) {
    if (auto id = WallpaperRuntimeValues::uuid(idObject, 0)) {
        auto store = mStore;
        store->queue().async([store, id = *id] {
            wallpaperLog("invalidate " + shortID(id));
            store->release(id);
        });
    }
    reply({IpcValue()});
}

void WallpaperXPCHandler::snapshot(const IpcValue& idObject, IpcReply reply) {
    auto id = WallpaperRuntimeValues::uuid(idObject, 0);
    auto store = mStore;
    store->queue().async([store, id, reply = std::move(reply)] {
        auto place = id ? store->existing(*id) : nullptr;
        // A known place asks for the same name and size as show does, so the still can come from
        // the cache. An unknown id falls back to 3840 pixels and no display.
        int size = place ? static_cast<int>(std::max(place->pixelWidth, place->pixelHeight)) : 3840;
        auto name = LockScreenExchange::pictureName(store->current(),
                                                    place ? place->display : std::nullopt);
        std::optional<IpcValue> value;
        if (auto still = store->still(name, size)) value = WallpaperRuntimeValues::snapshot(still);
        wallpaperLog("snapshot " + (id ? shortID(*id) : std::string("?")) + ": " +
                     (value ? "sent" : "none"));
        reply({value.value_or(IpcValue()), IpcValue()});
    });
}

void WallpaperXPCHandler::provideSettingsViewModels(IpcReply reply) {
    auto self = shared_from_this();
    // The view models are made from the store's record and thumbnail, which belong to the queue.
    mStore->queue().async([self, reply = std::move(reply)] {
        auto value = WallpaperSettings::viewModels(*self->mStore);
        wallpaperLog("settings asked by pid " + std::to_string(self->mPid) + ": " +
                     (value ? "sent" : "could not be made"));
        reply({value.value_or(IpcValue()), IpcValue()});
    });
}

// Called on the queue by the store's reload, after the agent's snapshots have been invalidated.
// Nothing is sent when the agent is gone or no settings object can be made, and the answer is
// ignored.
void WallpaperXPCHandler::pushSettings() {
    auto agent = mAgent.lock();
    if (!agent) return;
    auto value = WallpaperSettings::viewModels(*mStore);
    if (!value) return;
    agent->call(std::string(updateSettingsSelector), {*value}, {{"NSError"}}, [](auto&) {});
}

void WallpaperXPCHandler::invalidateAgentSnapshots() {
    if (auto agent = mAgent.lock())
        agent->call(std::string(invalidateSnapshotsSelector), {}, {{"NSError"}}, [](auto&) {});
}

// Sent without a reply callback, unlike the two calls above. The tree is converted only if the
// agent is still there.
void WallpaperXPCHandler::commit(std::uint32_t contextId, const platform::RemoteLayerTree& tree) {
    if (auto agent = mAgent.lock())
        agent->call(std::string(commitSelector), {IpcValue(contextId), platform::ipcValue(tree)});
}

} // namespace tessaly::extension
