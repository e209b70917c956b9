/*
 * Turns the lyrics store's state and line index into a status text, a clear filler, or a window of
 * rows centred on the current line. body observes the store, so the rows follow its changes, and
 * the row identities let the old and the new window animate into each other. showsText is true for
 * the same states in which body draws text, so the two have to change together.
 */
#include "TessalyApp/LockScreen/LockScreenLyrics.hpp"

#include "Platform/UI/Animation.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/Transition.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/LockScreen/LyricsStore.hpp"

#include <string>
#include <vector>

namespace tessaly {

using namespace platform;

namespace {

constexpr const char* kNote = "\u266A";

const ShadowOptions kShadow{.color = Color::black(0.45f), .radius = 6, .x = 0, .y = 1};

} // namespace

bool LockScreenLyrics::showsText(const LyricsStore& lyrics) {
    const auto& state = lyrics.state.get();
    return std::holds_alternative<LyricsStore::Loading>(state) ||
           std::holds_alternative<SyncedLyrics>(state) ||
           std::holds_alternative<LyricsStore::Instrumental>(state);
}

AnyView LockScreenLyrics::body(ViewContext& cx) const {
    cx.observe(*lyrics);
    const bool stacked = style.kind == Style::Kind::stacked;
    const bool reduceMotion = cx.environment().reduceMotion;
    const Align alignment = stacked ? Align::center() : Align::leading();

    const auto status = [&](std::string text) {
        return Text(std::move(text))
            .font(Font::system(style.statusSize(), FontWeight::semibold))
            .foreground(Color::white(0.6f))
            .shadow(kShadow)
            .padding({.top = stacked ? 26.0 : 0.0})
            .frame(Frame::fill(), stacked ? Align::top() : Align::leading());
    };

    const auto& state = lyrics->state.get();
    if (std::holds_alternative<LyricsStore::Loading>(state)) return status(kNote);
    if (std::holds_alternative<LyricsStore::Instrumental>(state)) return status(L("Instrumental"));
    const auto* synced = std::get_if<SyncedLyrics>(&state);
    // The remaining states draw nothing visible but still fill the frame, as the other branches
    // do.
    if (!synced) return Rectangle().fill(Color::clear()).frame(Frame::fill());

    // Without a current line the index is -1. With one context line the rows are then -2, -1 and
    // 0: a blank, the note and the first line.
    const int current = lyrics->lineIndex.get() ? int(*lyrics->lineIndex.get()) : -1;
    const int k = style.contextLines();
    // Indexes outside the song give blank rows of the usual height, so the block is equally high
    // at both ends of the song: in the stacked style 3 rows of 26 and 2 gaps of 4, 86 in all.
    const auto line = [&](int index, bool isCurrent) {
        std::string text;
        if (index >= 0 && index < int(synced->lines.size())) text = synced->lines[index].text;
        if (isCurrent && text.empty()) text = kNote;
        const int limit = isCurrent ? style.currentLineLimit() : 1;
        const Transition transition =
            reduceMotion ? Transition::opacity() : Transition::push(Edge::bottom);
        return Text(text)
            .font(
                Font::system(isCurrent ? style.currentSize() : style.otherSize(), FontWeight::bold))
            .lineLimit(limit)
            .multilineTextAlignment(stacked ? TextAlignment::center : TextAlignment::leading)
            .minimumScaleFactor(0.7)
            .foreground(Color::white(isCurrent ? 1.0f : 0.42f))
            .shadow(kShadow)
            .frame(Frame::fillWidth(), alignment)
            .frame({.height = style.lineHeight() * limit}, alignment)
            .transition(transition)
            .id(std::to_string(index));
    };
    // A row is identified by its line index. When the current line goes from 4 to 5 with one
    // context line, rows 4 and 5 keep their identity and move up, while row 3 leaves and row 6
    // enters with the transition.
    std::vector<AnyView> rows;
    for (int i = current - k; i <= current + k; ++i)
        rows.push_back(line(i, i == current));
    std::optional<Animation> animation;
    if (!reduceMotion) animation = Animation::spring({.response = 0.35, .damping = 1});
    return VStack(stacked ? HAlign::center : HAlign::leading, style.spacing(), std::move(rows))
        .animation(animation, current)
        .frame(Frame::fill(), stacked ? Align::top() : Align::leading());
}

} // namespace tessaly
