#include "TessalyApp/Snapshots/SnapshotModes.hpp"

#include "Platform/Foundation/RunContext.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/Snapshots/LockScreenSnapshot.hpp"
#include "TessalyApp/Snapshots/SettingsSnapshot.hpp"
#include "TessalyApp/Snapshots/SnapshotDesk.hpp"
#include "TessalyApp/Snapshots/StatusPanelSnapshot.hpp"
#include "TessalyApp/Snapshots/UpdateSnapshot.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include <algorithm>
#include <memory>

namespace tessaly::SnapshotModes {

using CommandLine::SnapshotMode;

std::vector<std::string> names(SnapshotMode mode, bool live, const Catalogue& catalogue) {
    switch (mode) {
    case SnapshotMode::panel: return StatusPanelSnapshot::names(catalogue.hasPicture);
    case SnapshotMode::lockScreen: return LockScreenSnapshot::names(live);
    case SnapshotMode::update: return UpdateSnapshot::names();
    case SnapshotMode::settings: return SettingsSnapshot::names(catalogue.hasSelected);
    }
    return {};
}

std::vector<std::string> missing(const std::vector<std::string>& expected, const std::vector<std::string>& written,
                                 const std::string& folder) {
    std::vector<std::string> absent;
    for (const auto& name : expected)
        if (std::ranges::find(written, folder + "/" + name) == written.end()) absent.push_back(name);
    return absent;
}

void install(const platform::RunContext& context, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder,
             const std::filesystem::path& scratch, SnapshotAppMaker makeApp) {
    // One desk for the run, made when a mode first needs it.
    auto desk = std::make_shared<std::unique_ptr<SnapshotDesk>>();
    const auto deskOf = [context, pictureDecoder, scratch, desk, makeApp = std::move(makeApp)]() -> SnapshotDesk& {
        if (!*desk) *desk = std::make_unique<SnapshotDesk>(context, pictureDecoder, scratch, makeApp);
        return **desk;
    };
    // Each mode fails naming every picture of its list that it did not draw.
    const auto checked = [](SnapshotMode mode, auto render) {
        return [mode, render](const CommandLine::Snapshot& request) {
            Catalogue catalogue{.hasPicture = StatusPanelSnapshot::pictureWallpaper().has_value()};
            const auto written = render(request, catalogue);
            if (auto absent = missing(names(mode, request.live, catalogue), written, request.folder); !absent.empty())
                throw SettingsSnapshot::SnapshotError::missing(std::move(absent));
            return written;
        };
    };
    CommandLine::setRenderer(SnapshotMode::update, checked(SnapshotMode::update, [](const CommandLine::Snapshot& request, Catalogue&) {
                                 return UpdateSnapshot::render(request.folder);
                             }));
    CommandLine::setRenderer(SnapshotMode::panel, checked(SnapshotMode::panel, [deskOf](const CommandLine::Snapshot& request, Catalogue&) {
                                 return StatusPanelSnapshot::render(request.folder, deskOf());
                             }));
    CommandLine::setRenderer(SnapshotMode::lockScreen,
                             checked(SnapshotMode::lockScreen, [&loop = context.loop, pictureDecoder](const CommandLine::Snapshot& request, Catalogue&) {
                                 return LockScreenSnapshot::render(request.folder, request.live, loop, pictureDecoder);
                             }));
    CommandLine::setRenderer(SnapshotMode::settings, checked(SnapshotMode::settings, [deskOf](const CommandLine::Snapshot& request, Catalogue& catalogue) {
                                 auto& desk = deskOf();
                                 catalogue.hasSelected = desk.wallpaper->selected().has_value();
                                 return SettingsSnapshot::render(request.folder, desk);
                             }));
}

void uninstall() {
    for (const auto mode : {SnapshotMode::panel, SnapshotMode::lockScreen, SnapshotMode::update, SnapshotMode::settings})
        CommandLine::setRenderer(mode, {});
}

} // namespace tessaly::SnapshotModes
