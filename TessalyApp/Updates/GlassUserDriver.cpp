/*
 * Presents the stages of an update in one window and carries the user's answers back to the
 * updater. Most stages go through show(), which replaces the model's actions, phase and close
 * handler together; progress goes through updatePhase(), which changes the phase alone. Buttons
 * that end the exchange are wrapped in thenClose(), which answers first and then closes the
 * window. The same answer is often bound to a button and to closing the window, so replies are
 * wrapped to go through once. Release notes are parsed on a worker and return on the main loop.
 */
#include "TessalyApp/Updates/GlassUserDriver.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"

#include "Platform/System/UrlOpener.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/Updates/BuildInfo.hpp"
#include "TessalyApp/Updates/ReleaseNotes.hpp"

#include <algorithm>
#include <memory>

namespace tessaly {

namespace {

// Only the first call goes through; every copy shares the flag.
std::function<void()> once(std::function<void()> callback) {
    // The flag is shared because copying a std::function copies its captures; a plain bool would
    // let each copy fire once. It is set before the callback runs, so a call made from inside the
    // callback is ignored too.
    auto used = std::make_shared<bool>(false);
    return [used, callback = std::move(callback)] {
        if (*used) return;
        *used = true;
        if (callback) callback();
    };
}

// The first choice wins: after "install", a dismiss sent by closing the window has no effect.
std::function<void(UpdateChoice)> onceReply(std::function<void(UpdateChoice)> reply) {
    auto used = std::make_shared<bool>(false);
    return [used, reply = std::move(reply)](UpdateChoice choice) {
        if (*used) return;
        *used = true;
        if (reply) reply(choice);
    };
}

} // namespace

GlassUserDriver::GlassUserDriver()
    : mController(std::make_shared<UpdateWindowController>()), mCurrentVersion(BuildInfo::version()) {}

std::shared_ptr<UpdateModel> GlassUserDriver::current() const {
    return std::make_shared<UpdateModel>(UpdatePhase::checking(), std::nullopt, mCurrentVersion);
}

// The model is kept from stage to stage, so an offer set earlier is still there. Old actions are
// cleared first, leaving only those that configure sets, and the new ones are in place before the
// phase changes. configure runs before this returns, so callers may capture locals by reference in
// it, but the actions it stores must capture by value.
void GlassUserDriver::show(UpdatePhase phase, bool focus, std::function<void()> onClose,
                           const std::function<void(UpdateModel&)>& configure) {
    if (!mModel) mModel = current();
    mModel->clearActions();
    configure(*mModel);
    mModel->setPhase(std::move(phase));
    mController->onClose = std::move(onClose);
    mController->show(mModel, focus);
}

// Closes the window without telling the updater.
void GlassUserDriver::close() {
    if (const auto& hosting = mController->window()) {
        // The close handler is taken out during the close, since it stands for the user closing
        // the window and would send a cancel or dismiss. It is put back afterwards.
        auto remembered = std::exchange(mController->onClose, nullptr);
        hosting->window()->close();
        mController->onClose = std::move(remembered);
    }
    // The next show() starts with a fresh model, and notes still being parsed find their weak
    // pointer expired.
    mModel.reset();
}

// Leaves the actions alone, so the cancel button set when a download began survives each progress
// step. After close() there is no model and late progress is dropped.
void GlassUserDriver::updatePhase(UpdatePhase phase) {
    if (mModel && !(mModel->phase() == phase)) mModel->setPhase(std::move(phase));
}

// The action runs before close(), so its answer is given while the model still exists. The closure
// holds a plain pointer to this driver, which must outlive it.
std::function<void()> GlassUserDriver::thenClose(std::function<void()> action) {
    return [this, action = std::move(action)] {
        // This closure lives in the model; keep the model until it has returned.
        const auto keep = mModel;
        if (action) action();
        close();
    };
}

// Answers at once without opening a window.
UpdatePermission GlassUserDriver::requestPermission() { return {.automaticChecks = true, .sendSystemProfile = false}; }

void GlassUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancellation) {
    // A new check drops the old model, so an earlier offer does not carry over.
    mModel.reset();
    auto c = once(std::move(cancellation));
    // Closing the window counts as cancelling, so the same wrapped callback serves both.
    show(UpdatePhase::checking(), true, c, [&](UpdateModel& model) { model.cancel = thenClose(c); });
}

void GlassUserDriver::showUpdateFound(const UpdateItem& item, UpdateState state,
                                      std::function<void(UpdateChoice)> reply) {
    auto r = onceReply(std::move(reply));
    UpdateOffer offer{.version = item.displayVersion,
                      .current = mCurrentVersion,
                      .notes = item.description ? ReleaseNotes::blocks(*item.description, item.descriptionFormat)
                                                : std::vector<ReleaseNotes::Block>{},
                      .informationOnly = item.informationOnly,
                      .critical = item.critical,
                      .infoURL = item.infoURL};
    if (!mModel) mModel = current();
    mModel->setOffer(offer);
    // Any stage past notDownloaded skips the offer phase and shows the update as ready. The window
    // asks for focus only when the user began the check.
    const auto phase = state.stage == UpdateState::Stage::notDownloaded ? UpdatePhase::offer() : UpdatePhase::ready();
    show(phase, state.userInitiated, [r] { r(UpdateChoice::dismiss); }, [&](UpdateModel& model) {
        if (offer.informationOnly && offer.infoURL) {
            model.install = thenClose([this, r, url = *offer.infoURL] {
                // Opened only when it is an http or https address.
                if (mOpener) mOpener->open(url);
                r(UpdateChoice::dismiss);
            });
        } else {
            // Not wrapped in thenClose(), so the window stays open for the stages that follow.
            model.install = [r] { r(UpdateChoice::install); };
        }
        model.later = thenClose([r] { r(UpdateChoice::dismiss); });
        // A critical update gets no skip action, as clearActions() has already removed any earlier
        // one.
        if (!offer.critical) model.skip = thenClose([r] { r(UpdateChoice::skip); });
    });
}

void GlassUserDriver::showUpdateReleaseNotes(const std::string& data, const std::optional<std::string>& encoding,
                                             const std::optional<std::string>& mimeType) {
    // Notes need an offer to belong to and a window server whose main loop can bring them back;
    // otherwise they are dropped.
    if (!mModel || !mModel->offer() || !mController->server()) return;
    // Downloaded notes can be large: they are read on a queue of their own while the window
    // keeps drawing, and reach the offer that asked for them, if it is still shown, on the main
    // loop of the window's server.
    if (!mNotesQueue) mNotesQueue = std::make_shared<platform::SerialWorker>("tessaly.updates.notes",
                                                                             platform::SerialWorkerEnd::waitForWork);
    std::weak_ptr<UpdateModel> model = mModel;
    // The text is captured by value because the caller's references may be gone when the worker
    // runs. The model is touched only on the main loop.
    mNotesQueue->async([data, encoding, mimeType, model, loop = mController->server()->mainLoop().handle()] {
        auto notes = ReleaseNotes::blocks(data, encoding, mimeType);
        loop.async([model, notes = std::move(notes)]() mutable {
            const auto shown = model.lock();
            if (!shown || !shown->offer()) return;
            // The offer is copied, changed and set whole, so the change passes through setOffer().
            auto offer = *shown->offer();
            offer.notes = std::move(notes);
            shown->setOffer(std::move(offer));
        });
    });
}

// A failed download shows nothing, and the offer keeps the notes it has.
void GlassUserDriver::showUpdateReleaseNotesFailedToDownload(const std::string&) {}

void GlassUserDriver::showUpdateNotFound(const std::string&, std::function<void()> acknowledgement) {
    auto a = once(std::move(acknowledgement));
    show(UpdatePhase::upToDate(), true, a, [&](UpdateModel& model) { model.done = thenClose(a); });
}

void GlassUserDriver::showUpdaterError(const std::string& error, std::function<void()> acknowledgement) {
    auto a = once(std::move(acknowledgement));
    show(UpdatePhase::failed(error), true, a, [&](UpdateModel& model) { model.done = thenClose(a); });
}

void GlassUserDriver::showDownloadInitiated(std::function<void()> cancellation) {
    // Both counters restart here, so a second download does not begin with the bytes of the first.
    mExpectedLength = 0;
    mReceivedLength = 0;
    auto c = once(std::move(cancellation));
    show(UpdatePhase::downloading(std::nullopt), true, c, [&](UpdateModel& model) { model.cancel = thenClose(c); });
}

void GlassUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t length) {
    mExpectedLength = length;
    mReceivedLength = 0;
    // A length of zero means the size is unknown, and the phase then carries no fraction.
    updatePhase(UpdatePhase::downloading(length > 0 ? std::optional<double>(0) : std::nullopt));
}

void GlassUserDriver::showDownloadDidReceiveData(std::uint64_t length) {
    mReceivedLength += length;
    if (mExpectedLength == 0) return;
    // Capped at 1.0 in case more bytes arrive than announced. With 4,000,000 expected, 1,500,000
    // received gives 0.375, or 37 percent; at 1,510,000 it is still 37 and the phase is left
    // alone, and at 1,540,000 it is 38 and is set.
    const double fraction =
        std::min(static_cast<double>(mReceivedLength) / static_cast<double>(mExpectedLength), 1.0);
    if (mModel) {
        const auto& phase = mModel->phase();
        // Redrawn at most once per whole percent.
        if (phase.which == UpdatePhase::Case::downloading && phase.fraction &&
            static_cast<int>(*phase.fraction * 100) == static_cast<int>(fraction * 100))
            return;
    }
    updatePhase(UpdatePhase::downloading(fraction));
}

void GlassUserDriver::showDownloadDidStartExtractingUpdate() {
    // No close handler and no actions: closing the window during this stage sends the updater
    // nothing.
    show(UpdatePhase::preparing(0), true, nullptr, [](UpdateModel&) {});
}

void GlassUserDriver::showExtractionReceivedProgress(double progress) { updatePhase(UpdatePhase::preparing(progress)); }

void GlassUserDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) {
    auto r = onceReply(std::move(reply));
    // Closing the window and choosing later both dismiss, while install leaves the window up for
    // the installing stage.
    show(UpdatePhase::ready(), true, [r] { r(UpdateChoice::dismiss); }, [&](UpdateModel& model) {
        model.install = [r] { r(UpdateChoice::install); };
        model.later = thenClose([r] { r(UpdateChoice::dismiss); });
    });
}

void GlassUserDriver::showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) {
    show(UpdatePhase::installing(), true, nullptr, [](UpdateModel&) {});
    // Runs after the installing phase is shown, and only while the application has not terminated.
    if (!applicationTerminated && retryTerminatingApplication) retryTerminatingApplication();
}

void GlassUserDriver::showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) {
    // After a relaunch there is nothing to show, so the updater is acknowledged straight away.
    // Otherwise it waits until the user presses done or closes the window.
    if (relaunched) {
        if (acknowledgement) acknowledgement();
        return;
    }
    auto a = once(std::move(acknowledgement));
    show(UpdatePhase::installed(), true, a, [&](UpdateModel& model) { model.done = thenClose(a); });
}

// Only raises a window that exists; the phase and its actions stay as they are.
void GlassUserDriver::showUpdateInFocus() {
    const auto& hosting = mController->window();
    if (!hosting) return;
    if (auto server = hosting->window()->server()) server->activate();
    hosting->window()->makeKeyAndOrderFront();
}

// The updater itself ends the exchange here, so close() is used, which sends no answer back.
void GlassUserDriver::dismissUpdateInstallation() { close(); }

} // namespace tessaly
