#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Updates/ReleaseNotes.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {
class UrlOpener;
}

namespace tessaly {

class AppUpdater;
class UpdateModel;

// The whole content of the update window: a picture header with the step's title, then either
// the release notes with a status or switch line and the step's keys (tall steps), or only a row
// of keys (short steps). It reads the model and calls its actions; nothing else.
struct UpdateView {
    std::shared_ptr<UpdateModel> model;
    // None: the switch is off and disabled. Weak, as the updater owns the window showing this.
    std::weak_ptr<AppUpdater> updater;
    std::shared_ptr<platform::UrlOpener> opener; // opens the changelog; none opens nothing
    std::function<void()> close; // the window's close dot; none draws no dot, as in pictures

    platform::AnyView body(platform::ViewContext& cx) const;

private:
    platform::AnyView notes(bool offscreen) const;
    platform::AnyView footer(bool offscreen) const;
    platform::AnyView buttons() const;
    platform::AnyView messageButtons() const;
    std::string installTitle() const;
};

// The header: a dusk-blue card with the floating-island picture, the application icon, the title
// and the subtitle.
struct UpdateHero {
    std::string title;
    std::optional<std::string> subtitle;
    bool busy = false;

    platform::AnyView body(platform::ViewContext& cx) const;
};

// Notes that scroll on screen and lie still, cut at the card's bottom, in a picture.
struct NotesScroll {
    bool offscreen = false;
    platform::AnyView content;

    platform::AnyView body(platform::ViewContext& cx) const;
};

// One block of the notes.
struct NoteBlockView {
    ReleaseNotes::Block block;

    // A run of styled text from the notes' inline Markdown.
    struct Run {
        std::string text;
        bool bold = false;
        bool italic = false;
        std::optional<std::string> link;
        bool operator==(const Run&) const = default;
    };
    // The block's Markdown as runs; text that does not parse as Markdown is one plain run.
    static std::vector<Run> styled(const std::string& markdown);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
