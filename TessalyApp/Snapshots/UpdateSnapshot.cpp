/*
 * Draws the update window in a table of sample states, each light and dark. `names` and `render`
 * walk the same table in the same order, so a new row adds two pictures to both. `render` builds
 * one sample offer from the release notes, then gives each picture a fresh model whose listed
 * callbacks do nothing.
 */
#include "TessalyApp/Snapshots/UpdateSnapshot.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/TextEncoding.hpp"
#include "TessalyApp/Snapshots/SettingsSnapshot.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Updates/ReleaseNotes.hpp"
#include "TessalyApp/Updates/UpdateModel.hpp"
#include "TessalyApp/Updates/UpdateView.hpp"

#include <functional>
#include <optional>

namespace tessaly::UpdateSnapshot {

namespace {

// One state of the window. `name` is the middle of the file name, and `actions` holds pointers to
// the `UpdateModel` callbacks that `render` fills in for this state.
struct Case {
    const char* name;
    UpdatePhase phase;
    bool hasOffer;
    std::vector<std::function<void()> UpdateModel::*> actions;
};

// Built once, on the first call, and kept for the life of the process, so the returned reference
// stays valid.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"found", UpdatePhase::offer(), true, {&UpdateModel::install, &UpdateModel::later, &UpdateModel::skip}},
        {"downloading", UpdatePhase::downloading(0.42), true, {&UpdateModel::cancel}},
        {"ready", UpdatePhase::ready(), true, {&UpdateModel::install, &UpdateModel::later}},
        {"checking", UpdatePhase::checking(), false, {&UpdateModel::cancel}},
        {"up-to-date", UpdatePhase::upToDate(), false, {&UpdateModel::done}},
    };
    return table;
}

// The notes of the working folder's "release-notes/1.0.html" when it reads as UTF-8 text, else
// the built-in sample.
std::string notesText() {
    // The path is relative to the working folder. A read that throws and bytes that do not decode
    // both end at the sample below.
    try {
        const auto bytes = platform::AtomicFile::read("release-notes/1.0.html");
        if (auto text = platform::TextEncoding::decode(bytes, "utf-8")) return *text;
    } catch (const std::exception&) {
    }
    return kSampleNotes;
}

} // namespace

// Light pictures carry no suffix: "found" gives "update-found.png" and then
// "update-found-dark.png".
std::vector<std::string> names() {
    std::vector<std::string> list;
    for (const auto& item : cases())
        for (const bool dark : {false, true})
            list.push_back(std::string("update-") + item.name + (dark ? "-dark" : "") + ".png");
    return list;
}

std::vector<std::string> render(const std::string& folder) {
    const UpdateOffer offer{.version = "1.1",
                            .current = "1.0",
                            .notes = ReleaseNotes::blocks(notesText(), std::nullopt),
                            .informationOnly = false,
                            .critical = false,
                            .infoURL = std::nullopt};
    std::vector<std::string> paths;
    // A drawing's own updater, never started: its switches show their defaults.
    const auto updater = std::make_shared<AppUpdater>();
    for (const auto& item : cases()) {
        for (const bool dark : {false, true}) {
            // With an offer the version text agrees with `offer.current`, 1.0; without one it is
            // 1.1.
            auto model = std::make_shared<UpdateModel>(item.phase, item.hasOffer ? std::optional(offer) : std::nullopt,
                                                       item.hasOffer ? "1.0" : "1.1");
            // Callbacks not listed for the state keep what the model gave them.
            for (const auto action : item.actions) (*model).*action = [] {};
            const std::string path = folder + "/update-" + item.name + (dark ? "-dark" : "") + ".png";
            paths.push_back(SettingsSnapshot::write(platform::AnyView(UpdateView{.model = model,
                                                                                 .updater = updater}),
                                                    path, dark));
        }
    }
    return paths;
}

} // namespace tessaly::UpdateSnapshot
