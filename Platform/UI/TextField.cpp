#include "Platform/UI/TextField.hpp"

#include "Platform/Windowing/Clipboard.hpp"

#include "Platform/Graphics/TextLayoutCache.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {

namespace {

// The field's text laid out as it is drawn: the caret, clicks, selections and steps all ask
// this layout of the whole line, so they follow its shaping (an Arabic letter's form depends on
// its neighbours), its direction runs and its user-perceived characters.
std::shared_ptr<const TextLayout> layoutOf(const std::string& text, const Environment& environment) {
    TextOptions options;
    options.font = environment.font;
    options.tracking = environment.tracking;
    return TextLayoutCache::layout(text, options);
}

// Where the left edge of the text stands in a field `width` wide with the caret at `caretX` of
// the layout: left-to-right text from the left, right-to-left text from the right (two points
// in, room for the caret at its right end as at the left-to-right end), moved as little as keeps
// the caret in view.
double textOrigin(const TextLayout& layout, bool rightToLeft, double caretX, double width) {
    double origin = rightToLeft ? width - 2 - layout.size().width : 0;
    if (origin + caretX > width - 2) origin = width - 2 - caretX;
    if (origin + caretX < 0) origin = -caretX;
    return origin;
}

// The cluster before the caret less its last code point, as Backspace leaves an Indic syllable
// (the vowel sign goes, the consonants stay): the cluster decomposed, its last code point dropped.
std::string withoutLastCodePoint(const std::string& cluster) {
    gchar* decomposed = g_utf8_normalize(cluster.data(), gssize(cluster.size()), G_NORMALIZE_NFD);
    if (!decomposed) return {};
    std::string result(decomposed);
    g_free(decomposed);
    if (g_utf8_strlen(result.data(), gssize(result.size())) <= 1) return {};
    const char* last = g_utf8_find_prev_char(result.data(), result.data() + result.size());
    result.resize(std::size_t(last - result.data()));
    return result;
}

// Where the caret is and, while text is selected, the other end of the selection (byte offsets).
struct Editing {
    std::size_t caret = std::string::npos; // npos: the end
    std::optional<std::size_t> anchor;
    bool operator==(const Editing&) const = default;

    std::size_t selectionStart(std::size_t size) const { return std::min(std::min(caret, size), anchor.value_or(caret)); }
    std::size_t selectionEnd(std::size_t size) const {
        return std::min(std::max(std::min(caret, size), std::min(anchor.value_or(caret), size)), size);
    }
    bool hasSelection(std::size_t size) const { return anchor && selectionStart(size) != selectionEnd(size); }
};

// A text and its caret, kept to go back to (Ctrl+Z) or forward again (Ctrl+Shift+Z).
struct UndoStep {
    std::string text;
    std::size_t caret = 0;
    bool operator==(const UndoStep&) const = default;
};

// The edits that can be undone (oldest first) and redone (the next redo last). A new edit
// clears the redo list; typed characters in a row form one edit.
struct UndoHistory {
    static constexpr std::size_t kLimit = 100;
    std::vector<UndoStep> undo;
    std::vector<UndoStep> redo;
    bool typing = false; // the last edit was typing, which the next typed character joins
    bool operator==(const UndoHistory&) const = default;

    // Notes an edit of `text` (caret at `caret`) about to happen.
    void willEdit(const std::string& text, std::size_t caret, bool typed) {
        if (!(typed && typing && !undo.empty())) {
            undo.push_back(UndoStep{text, caret});
            if (undo.size() > kLimit) undo.erase(undo.begin());
        }
        redo.clear();
        typing = typed;
    }
};

// Pasted text as one line: the field holds no line breaks.
std::string singleLine(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char ch) { return ch == '\n' || ch == '\r'; }), text.end());
    return text;
}

// Selected text becomes the primary selection, as X11 applications do.
void offerPrimary(const std::string& value, const Editing& edit) {
    if (!edit.hasSelection(value.size())) return;
    const auto from = edit.selectionStart(value.size()), to = edit.selectionEnd(value.size());
    Clipboard::general().setString(value.substr(from, to - from), Clipboard::Selection::primary);
}

constexpr Color kSelectionColor = Color::rgb(0.35f, 0.55f, 1.0f, 0.35f);

struct TextFieldView {
    TextFieldOptions options;

    AnyView body(ViewContext& cx) const {
        auto localFocus = cx.state<bool>(false);
        auto editingState = cx.state<Editing>({});
        auto width = cx.state<double>(0);
        auto history = cx.state<UndoHistory>({});
        const Binding<bool> focused = options.focused ? *options.focused : localFocus.binding();
        const std::string text = options.text.get();
        const Editing editing = editingState.get();
        const std::size_t caret = std::min(editing.caret, text.size());
        const Environment& environment = cx.environment();
        const auto layout = layoutOf(text, environment);
        const bool rightToLeft = !text.empty() && layout->isRightToLeft();
        const TextLayout::CaretPlace caretPlace = layout->caretAt(caret);
        const double origin = textOrigin(*layout, rightToLeft, caretPlace.strong, width.get());
        const bool showsCaret = focused.get() && environment.isEnabled;
        const FontMetrics metrics = fontMetrics(environment.font);
        const Environment measuring = environment;

        auto binding = options.text;
        auto submit = options.onSubmit;
        auto onKey = [binding, editingState, history, submit, measuring](const KeyPress& key) {
            std::string value = binding.get();
            const auto lines = layoutOf(value, measuring);
            Editing edit = editingState.get();
            const std::size_t at = std::min(edit.caret, value.size());
            // Control is the shortcut and word modifier, as in every Linux text field; Alt and
            // Super combinations are not the field's.
            const bool control = has(key.modifiers, kPrimaryMod);
            const bool other = has(key.modifiers, Mods::command) || has(key.modifiers, Mods::option);
            const bool extend = has(key.modifiers, Mods::shift);
            const std::size_t from = edit.selectionStart(value.size()), to = edit.selectionEnd(value.size());
            const bool selected = edit.hasSelection(value.size());

            // Replaces the selection (or [first, last)) with `inserted`, remembering the text for undo.
            auto replace = [&](std::size_t first, std::size_t last, const std::string& inserted, bool typing) {
                auto past = history.get();
                past.willEdit(value, at, typing);
                history.set(std::move(past));
                value.replace(first, last - first, inserted);
                binding.set(value);
                editingState.set({first + inserted.size(), std::nullopt});
            };
            // Moves the caret to `target`, extending the selection with Shift.
            auto moveTo = [&](std::size_t target) {
                if (extend) edit.anchor = edit.anchor.value_or(at);
                else edit.anchor.reset();
                edit.caret = target;
                editingState.set(edit);
                if (extend) offerPrimary(value, edit);
                if (auto past = history.get(); past.typing) {
                    past.typing = false;
                    history.set(std::move(past));
                }
            };
            // Steps back (undo) or forward (redo) through the history.
            auto travel = [&](bool back) {
                auto past = history.get();
                auto& from = back ? past.undo : past.redo;
                auto& to = back ? past.redo : past.undo;
                if (from.empty()) return;
                const UndoStep step = std::move(from.back());
                from.pop_back();
                to.push_back(UndoStep{value, at});
                past.typing = false;
                history.set(std::move(past));
                binding.set(step.text);
                editingState.set({std::min(step.caret, step.text.size()), std::nullopt});
            };

            if (control && !other && key.special == SpecialKey::none) {
                std::string c = key.characters;
                for (auto& ch : c) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                if (c == "a") {
                    editingState.set({value.size(), std::size_t(0)});
                    offerPrimary(value, {value.size(), std::size_t(0)});
                    return true;
                }
                if (c == "c" || c == "x") {
                    if (selected) {
                        Clipboard::general().setString(value.substr(from, to - from));
                        if (c == "x") replace(from, to, "", false);
                    }
                    return true;
                }
                if (c == "v") {
                    const std::string pasted = singleLine(Clipboard::general().string().value_or(""));
                    if (!pasted.empty()) replace(selected ? from : at, selected ? to : at, pasted, false);
                    return true;
                }
                if (c == "z") {
                    travel(!extend);
                    return true;
                }
                return false;
            }
            if (other && key.special != SpecialKey::returnKey) return false;
            switch (key.special) {
            case SpecialKey::returnKey:
                if (submit) submit();
                return true;
            case SpecialKey::deleteBackward:
                if (selected) replace(from, to, "", false);
                else if (at > 0 && control) replace(lines->previousWordStart(at), at, "", false);
                else if (at > 0) {
                    // A whole character (a flag, an emoji with its modifiers), or where its
                    // script edits it so, its last code point.
                    const std::size_t previous = lines->previousCaretStop(at);
                    replace(previous, at,
                            lines->backspaceDeletesCodePoint(at) ? withoutLastCodePoint(value.substr(previous, at - previous))
                                                                 : std::string(),
                            false);
                }
                return true;
            case SpecialKey::deleteForward:
                if (selected) replace(from, to, "", false);
                else if (at < value.size())
                    replace(at, control ? lines->nextWordEnd(at) : lines->nextCaretStop(at), "", false);
                return true;
            case SpecialKey::leftArrow:
            case SpecialKey::rightArrow: {
                // On screen: the caret steps left or right through the line as it is shown, and a
                // selection gives way to its left or right end. Words follow the reading order of
                // the field's text, so Control+Left goes to the word on the left either way.
                const int direction = key.special == SpecialKey::leftArrow ? -1 : 1;
                if (selected && !extend) {
                    const bool fromIsLeft = lines->caretAt(from).strong <= lines->caretAt(to).strong;
                    moveTo((direction < 0) == fromIsLeft ? from : to);
                } else if (control) {
                    const bool forward = (direction > 0) != (!value.empty() && lines->isRightToLeft());
                    moveTo(forward ? lines->nextWordEnd(at) : lines->previousWordStart(at));
                } else
                    moveTo(lines->visualStep(at, direction).value_or(at));
                return true;
            }
            case SpecialKey::home:
            case SpecialKey::upArrow: moveTo(0); return true;
            case SpecialKey::end:
            case SpecialKey::downArrow: moveTo(value.size()); return true;
            case SpecialKey::space:
                if (control) return false;
                replace(selected ? from : at, selected ? to : at, " ", true);
                return true;
            case SpecialKey::none:
                if (control || key.characters.empty() || static_cast<unsigned char>(key.characters[0]) < 0x20)
                    return false;
                replace(selected ? from : at, selected ? to : at, key.characters, true);
                return true;
            default: return false;
            }
        };
        // A click places the caret (Shift-click extends the selection); a drag selects.
        auto pointer = [binding, editingState, measuring, origin](const DragValue& drag, bool started) {
            const std::string value = binding.get();
            const auto lines = layoutOf(value, measuring);
            const std::size_t target = lines->offsetAt(drag.location.x - origin);
            Editing edit = editingState.get();
            if (started) {
                const std::size_t start = lines->offsetAt(drag.startLocation.x - origin);
                edit.anchor = has(drag.modifiers, Mods::shift) ? edit.anchor.value_or(std::min(edit.caret, value.size()))
                                                               : start;
            }
            edit.caret = target;
            editingState.set(edit);
        };
        // A middle click pastes the primary selection where it points, as X11 text fields do.
        auto pastePrimary = [binding, editingState, history, measuring, origin, focused](Point at) {
            focused.set(true);
            const std::string pasted = singleLine(Clipboard::general().string(Clipboard::Selection::primary).value_or(""));
            if (pasted.empty()) return;
            std::string value = binding.get();
            const std::size_t offset = layoutOf(value, measuring)->offsetAt(at.x - origin);
            auto past = history.get();
            past.willEdit(value, std::min(editingState.get().caret, value.size()), false);
            history.set(std::move(past));
            value.insert(offset, pasted);
            binding.set(value);
            editingState.set({offset + pasted.size(), std::nullopt});
        };
        auto dragging = cx.state<bool>(false);
        auto offerDragged = [binding, editingState] { offerPrimary(binding.get(), editingState.get()); };

        const AnyView shown = text.empty() ? Text(options.prompt).foreground(options.promptStyle).lineLimit(1)
                                           : Text(text).lineLimit(1).fixedSize(Axes::horizontal);
        // The caret where text of the line's direction goes in, and where the direction changes
        // a fainter one where text of the other direction would.
        const double caretHeight = metrics.ascent + metrics.descent;
        const auto caretLine = [&](double x) {
            return Rectangle().fill(ShapeStyle::foreground()).frame({.width = 1, .height = caretHeight}).offset(origin + x, 0);
        };
        AnyView caretMark = EmptyView();
        if (showsCaret) {
            caretMark = caretLine(caretPlace.strong);
            if (std::abs(caretPlace.weak - caretPlace.strong) >= 0.5)
                caretMark = ZStack(Align::leading(), {caretMark, caretLine(caretPlace.weak).opacity(0.4)});
        }
        // One band per run of the selection as the line shows it.
        std::vector<AnyView> selectionMarks;
        if (focused.get() && editing.hasSelection(text.size()))
            for (const auto& [left, right] :
                 layout->selectionSpans(editing.selectionStart(text.size()), editing.selectionEnd(text.size())))
                selectionMarks.push_back(Rectangle()
                                             .fill(kSelectionColor)
                                             .frame({.width = right - left, .height = caretHeight})
                                             .offset(origin + left, 0));
        const AnyView selectionMark = selectionMarks.empty() ? EmptyView()
                                      : selectionMarks.size() == 1
                                          ? selectionMarks.front()
                                          : ZStack(Align::leading(), std::move(selectionMarks));
        return ZStack(Align::leading(), {selectionMark, shown.offset(text.empty() ? 0 : origin, 0), caretMark})
            // As wide as offered, never wider: long text runs under the clip.
            .frame({.minWidth = 0, .maxWidth = kInfinity}, Align::leading())
            .clipped()
            .contentShape(Rectangle())
            .onSizeChange([width](Size size) { width.set(size.width); })
            .focusable(focused)
            .onDrag({.minimumDistance = 0},
                    [pointer, dragging](const DragValue& drag) {
                        pointer(drag, !dragging.get());
                        if (!dragging.get()) dragging.set(true);
                    },
                    [dragging, offerDragged](const DragValue&) {
                        dragging.set(false);
                        offerDragged();
                    })
            .onKey(onKey)
            .onMiddleClick(pastePrimary)
            .pointerStyle(Cursor::iBeam)
            .accessibilityElement(AccessibilityGrouping::ignore)
            .accessibilityLabel(options.prompt)
            .accessibilityValue(text);
    }
};

} // namespace

AnyView TextField(TextFieldOptions options) { return AnyView(TextFieldView{std::move(options)}); }

} // namespace tessaly::platform
