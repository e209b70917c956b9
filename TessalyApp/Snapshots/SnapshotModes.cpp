/*
 * Connects the command line's documentation modes to the code that draws them, and checks
 * afterwards that the expected pictures were written. `install` registers one wrapped renderer per
 * mode; the wrapper lets the renderer draw, builds the mode's list with `names`, and turns any gap
 * found by `missing` into an exception. The panel and settings renderers share one desk, which
 * their closures own, so it lives until `uninstall` clears them. `parseDate` stands apart and
 * yields seconds that fit the `date` of `install`.
 */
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
#include <cstdio>
#include <ctime>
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
    // A value that matches no case above has no pictures to expect.
    return {};
}

// Paths are compared as plain text, so `folder` must be spelled exactly as it was for the
// renderer. With folder "out", expected "a.png" and "b.png" and written "out/a.png", the result is
// "b.png". Extra written paths are ignored.
std::vector<std::string> missing(const std::vector<std::string>& expected, const std::vector<std::string>& written,
                                 const std::string& folder) {
    std::vector<std::string> absent;
    for (const auto& name : expected)
        if (std::ranges::find(written, folder + "/" + name) == written.end()) absent.push_back(name);
    return absent;
}

void install(const platform::RunContext& context, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder,
             const std::filesystem::path& scratch, SnapshotAppMaker makeApp, std::optional<double> date) {
    // One desk for the run, made when a mode first needs it.
    auto desk = std::make_shared<std::unique_ptr<SnapshotDesk>>();
    // The closure is copied into two renderers. The shared pointer around the unique one gives
    // both copies the same slot, so whichever mode runs first makes the desk for both.
    const auto deskOf = [context, pictureDecoder, scratch, desk, makeApp = std::move(makeApp),
                         date]() -> SnapshotDesk& {
        // If the constructor throws, the slot stays empty and the next request tries again.
        if (!*desk) *desk = std::make_unique<SnapshotDesk>(context, pictureDecoder, scratch, makeApp, date);
        return **desk;
    };
    // Each mode fails naming every picture of its list that it did not draw.
    const auto checked = [](SnapshotMode mode, auto render) {
        return [mode, render](const CommandLine::Snapshot& request) {
            Catalogue catalogue{.hasPicture = StatusPanelSnapshot::pictureWallpaper().has_value()};
            // Drawing has to come before `names`: the settings renderer fills in `hasSelected`
            // through this reference, and the list depends on it.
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
    // The loop is held by reference and must outlive this renderer. No desk is made for this mode.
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

std::optional<double> parseDate(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, length = 0;
    const std::string copy(text);
    // `%n` does not count towards the six fields. It stores how much was read, and `length` stays
    // 0 if the "Z" is absent, so both a missing "Z" and trailing text fail the size comparison.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &year, &month, &day, &hour, &minute, &second,
                    &length) != 6 ||
        length != int(copy.size()))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm fields{};
    // `tm` counts years from 1900 and months from 0, so 2024-02-29 becomes 124, 1 and 29.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // The fields are read as UTC whatever the local time zone, and are normalised in place, which
    // the next check relies on: 2023-02-31 comes back as month 2, day 3.
    const std::time_t moment = ::timegm(&fields);
    // timegm carries 31 February into March: such a day is not one.
    if (fields.tm_mday != day || fields.tm_mon != month - 1) return std::nullopt;
    return double(moment);
}

void uninstall() {
    // This list must cover each mode that `install` sets, since a closure left behind could keep
    // the desk alive.
    for (const auto mode : {SnapshotMode::panel, SnapshotMode::lockScreen, SnapshotMode::update, SnapshotMode::settings})
        CommandLine::setRenderer(mode, {});
}

} // namespace tessaly::SnapshotModes
