#pragma once

#include "TessalyApp/Updates/UpdateFeed.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tessaly {

// The user's answer to an offered update.
enum class UpdateChoice { install, skip, dismiss };

// Where an offered update stands when it is shown.
struct UpdateState {
    enum class Stage { notDownloaded, downloaded, installing };
    Stage stage = Stage::notDownloaded;
    bool userInitiated = false;
};

// What the updater may do on its own, asked once on its first start.
struct UpdatePermission {
    bool automaticChecks = true;
    bool sendSystemProfile = false;
};

// Everything the updater tells the application's interface, step by step. The updater calls
// every member on the main thread; replies, cancellations and acknowledgements go back on it.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    virtual UpdatePermission requestPermission() = 0;
    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancellation) = 0;
    virtual void showUpdateFound(const UpdateItem& item, UpdateState state,
                                 std::function<void(UpdateChoice)> reply) = 0;
    virtual void showUpdateReleaseNotes(const std::string& data, const std::optional<std::string>& encoding,
                                        const std::optional<std::string>& mimeType) = 0;
    virtual void showUpdateReleaseNotesFailedToDownload(const std::string& error) = 0;
    virtual void showUpdateNotFound(const std::string& error, std::function<void()> acknowledgement) = 0;
    virtual void showUpdaterError(const std::string& error, std::function<void()> acknowledgement) = 0;
    virtual void showDownloadInitiated(std::function<void()> cancellation) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) = 0;
    virtual void showDownloadDidReceiveData(std::uint64_t length) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double progress) = 0;
    virtual void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) = 0;
    virtual void showUpdateInFocus() = 0;
    virtual void dismissUpdateInstallation() = 0;
};

} // namespace tessaly
