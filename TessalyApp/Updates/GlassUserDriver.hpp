#pragma once

#include "TessalyApp/Updates/UpdateModel.hpp"
#include "TessalyApp/Updates/UpdateUserDriver.hpp"
#include "TessalyApp/Updates/UpdateWindowController.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace tessaly::platform {
class SerialWorker;
class UrlOpener;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

// Turns each step the updater reports into a phase, an offer and button actions on one
// UpdateModel shown in the update window, and passes the user's answers back, each answer at
// most once (a button and the window's close share one wrapped answer). Main thread only.
class GlassUserDriver final : public UpdateUserDriver {
public:
    GlassUserDriver();

    // Opens information pages (http and https only); none opens nothing.
    void setUrlOpener(std::shared_ptr<platform::UrlOpener> opener) {
        mController->setUrlOpener(opener);
        mOpener = std::move(opener);
    }
    // The running version offers are compared with.
    void setCurrentVersion(std::string version) { mCurrentVersion = std::move(version); }

    const std::shared_ptr<UpdateWindowController>& controller() const { return mController; }
    const std::shared_ptr<UpdateModel>& model() const { return mModel; }
    std::uint64_t expectedLength() const { return mExpectedLength; }
    std::uint64_t receivedLength() const { return mReceivedLength; }

    UpdatePermission requestPermission() override;
    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override;
    void showUpdateFound(const UpdateItem& item, UpdateState state, std::function<void(UpdateChoice)> reply) override;
    void showUpdateReleaseNotes(const std::string& data, const std::optional<std::string>& encoding,
                                const std::optional<std::string>& mimeType) override;
    void showUpdateReleaseNotesFailedToDownload(const std::string& error) override;
    void showUpdateNotFound(const std::string& error, std::function<void()> acknowledgement) override;
    void showUpdaterError(const std::string& error, std::function<void()> acknowledgement) override;
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override;
    void showDownloadDidReceiveData(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double progress) override;
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    void showUpdateInFocus() override;
    void dismissUpdateInstallation() override;

private:
    std::shared_ptr<UpdateModel> current() const;
    void show(UpdatePhase phase, bool focus, std::function<void()> onClose,
              const std::function<void(UpdateModel&)>& configure);
    void close();
    void updatePhase(UpdatePhase phase);
    // `action` and then close().
    std::function<void()> thenClose(std::function<void()> action);

    std::shared_ptr<UpdateWindowController> mController;
    std::shared_ptr<UpdateModel> mModel;
    std::uint64_t mExpectedLength = 0;
    std::uint64_t mReceivedLength = 0;
    std::shared_ptr<platform::UrlOpener> mOpener;
    std::string mCurrentVersion;
    std::shared_ptr<platform::SerialWorker> mNotesQueue;
};

} // namespace tessaly
