#include "Platform/UI/TextField.hpp"

#include "Platform/Windowing/Clipboard.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

namespace tessaly::platform {

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t previousBoundary(const std::string& text, std::size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && isContinuation(text[at])) --at;
    return at;
}

std::size_t nextBoundary(const std::string& text, std::size_t at) {
    if (at >= text.size()) return text.size();
    ++at;
    while (at < text.size() && isContinuation(text[at])) ++at;
    return at;
}

double advanceWidth(const std::string& text, const Environment& environment) {
    if (text.empty()) return 0;
    TextOptions options;
    options.font = environment.font;
    options.tracking = environment.tracking;
    return TextLayout(text, options).size().width;
}

bool isWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_' || c == '\'';
}

std::size_t previousWord(const std::string& text, std::size_t at) {
    while (at > 0 && !isWordByte(text[at - 1])) at = previousBoundary(text, at);
    while (at > 0 && isWordByte(text[at - 1])) at = previousBoundary(text, at);
    return at;
}

std::size_t nextWord(const std::string& text, std::size_t at) {
    while (at < text.size() && !isWordByte(text[at])) at = nextBoundary(text, at);
    while (at < text.size() && isWordByte(text[at])) at = nextBoundary(text, at);
    return at;
}

// The character boundary nearest to `x` points from the start of the text.
std::size_t offsetAt(const std::string& text, double x, const Environment& environment) {
    std::size_t best = 0;
    double bestDistance = std::abs(x);
    for (std::size_t at = nextBoundary(text, 0); at <= text.size() && !text.empty(); at = nextBoundary(text, at)) {
        const double distance = std::abs(advanceWidth(text.substr(0, at), environment) - x);
        if (distance < bestDistance) best = at, bestDistance = distance;
        if (at == text.size()) break;
    }
    return best;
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
        const double caretX = advanceWidth(text.substr(0, caret), environment);
        const double shift = std::max(0.0, caretX + 2 - width.get());
        const bool showsCaret = focused.get() && environment.isEnabled;
        const FontMetrics metrics = fontMetrics(environment.font);
        const Environment measuring = environment;

        auto binding = options.text;
        auto submit = options.onSubmit;
        auto onKey = [binding, editingState, history, submit](const KeyPress& key) {
            std::string value = binding.get();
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
                else if (at > 0) replace(control ? previousWord(value, at) : previousBoundary(value, at), at, "", false);
                return true;
            case SpecialKey::deleteForward:
                if (selected) replace(from, to, "", false);
                else if (at < value.size()) replace(at, control ? nextWord(value, at) : nextBoundary(value, at), "", false);
                return true;
            case SpecialKey::leftArrow:
                if (selected && !extend) moveTo(from);
                else moveTo(control ? previousWord(value, at) : previousBoundary(value, at));
                return true;
            case SpecialKey::rightArrow:
                if (selected && !extend) moveTo(to);
                else moveTo(control ? nextWord(value, at) : nextBoundary(value, at));
                return true;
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
        auto pointer = [binding, editingState, measuring, shift](const DragValue& drag, bool started) {
            const std::string value = binding.get();
            const std::size_t target = offsetAt(value, drag.location.x + shift, measuring);
            Editing edit = editingState.get();
            if (started) {
                const std::size_t start = offsetAt(value, drag.startLocation.x + shift, measuring);
                edit.anchor = has(drag.modifiers, Mods::shift) ? edit.anchor.value_or(std::min(edit.caret, value.size()))
                                                               : start;
            }
            edit.caret = target;
            editingState.set(edit);
        };
        // A middle click pastes the primary selection where it points, as X11 text fields do.
        auto pastePrimary = [binding, editingState, history, measuring, shift, focused](Point at) {
            focused.set(true);
            const std::string pasted = singleLine(Clipboard::general().string(Clipboard::Selection::primary).value_or(""));
            if (pasted.empty()) return;
            std::string value = binding.get();
            const std::size_t offset = offsetAt(value, at.x + shift, measuring);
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
        const AnyView caretMark = showsCaret ? Rectangle()
                                                   .fill(ShapeStyle::foreground())
                                                   .frame({.width = 1, .height = metrics.ascent + metrics.descent})
                                                   .offset(caretX - shift, 0)
                                             : EmptyView();
        AnyView selectionMark = EmptyView();
        if (focused.get() && editing.hasSelection(text.size())) {
            const double x0 = advanceWidth(text.substr(0, editing.selectionStart(text.size())), environment);
            const double x1 = advanceWidth(text.substr(0, editing.selectionEnd(text.size())), environment);
            selectionMark = Rectangle()
                                .fill(kSelectionColor)
                                .frame({.width = x1 - x0, .height = metrics.ascent + metrics.descent})
                                .offset(x0 - shift, 0);
        }
        return ZStack(Align::leading(), {selectionMark, shown.offset(text.empty() ? 0 : -shift, 0), caretMark})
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
