#include "Platform/UI/TextField.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"

#include <algorithm>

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

struct TextFieldView {
    TextFieldOptions options;

    AnyView body(ViewContext& cx) const {
        auto localFocus = cx.state<bool>(false);
        auto caretState = cx.state<std::size_t>(std::string::npos); // a byte offset; npos: the end
        auto width = cx.state<double>(0);
        const Binding<bool> focused = options.focused ? *options.focused : localFocus.binding();
        const std::string text = options.text.get();
        const std::size_t caret = std::min(caretState.get(), text.size());
        const Environment& environment = cx.environment();
        const double caretX = advanceWidth(text.substr(0, caret), environment);
        const double shift = std::max(0.0, caretX + 2 - width.get());
        const bool showsCaret = focused.get() && environment.isEnabled;
        const FontMetrics metrics = fontMetrics(environment.font);

        auto binding = options.text;
        auto submit = options.onSubmit;
        auto onKey = [binding, caretState, submit](const KeyPress& key) {
            std::string value = binding.get();
            std::size_t at = std::min(caretState.get(), value.size());
            const bool plain = !has(key.modifiers, Mods::command) && !has(key.modifiers, Mods::control);
            switch (key.special) {
            case SpecialKey::returnKey:
                if (submit) submit();
                return true;
            case SpecialKey::deleteBackward:
                if (at > 0) {
                    const std::size_t from = previousBoundary(value, at);
                    value.erase(from, at - from);
                    at = from;
                    binding.set(value);
                }
                caretState.set(at);
                return true;
            case SpecialKey::deleteForward:
                if (at < value.size()) {
                    value.erase(at, nextBoundary(value, at) - at);
                    binding.set(value);
                }
                caretState.set(at);
                return true;
            case SpecialKey::leftArrow: caretState.set(previousBoundary(value, at)); return true;
            case SpecialKey::rightArrow: caretState.set(nextBoundary(value, at)); return true;
            case SpecialKey::home:
            case SpecialKey::upArrow: caretState.set(0); return true;
            case SpecialKey::end:
            case SpecialKey::downArrow: caretState.set(value.size()); return true;
            case SpecialKey::space:
                if (!plain) return false;
                value.insert(value.begin() + std::ptrdiff_t(at), ' ');
                binding.set(value);
                caretState.set(at + 1);
                return true;
            case SpecialKey::none:
                if (!plain || key.characters.empty() || static_cast<unsigned char>(key.characters[0]) < 0x20) return false;
                value.insert(at, key.characters);
                binding.set(value);
                caretState.set(at + key.characters.size());
                return true;
            default: return false;
            }
        };

        const AnyView shown = text.empty() ? Text(options.prompt).foreground(options.promptStyle).lineLimit(1)
                                           : Text(text).lineLimit(1).fixedSize(Axes::horizontal);
        const AnyView caretMark = showsCaret ? Rectangle()
                                                   .fill(ShapeStyle::foreground())
                                                   .frame({.width = 1, .height = metrics.ascent + metrics.descent})
                                                   .offset(caretX - shift, 0)
                                             : EmptyView();
        return ZStack(Align::leading(), {shown.offset(text.empty() ? 0 : -shift, 0), caretMark})
            // As wide as offered, never wider: long text runs under the clip.
            .frame({.minWidth = 0, .maxWidth = kInfinity}, Align::leading())
            .clipped()
            .contentShape(Rectangle())
            .onSizeChange([width](Size size) { width.set(size.width); })
            .focusable(focused)
            .onKey(onKey)
            .accessibilityElement(AccessibilityGrouping::ignore)
            .accessibilityLabel(options.prompt)
            .accessibilityValue(text);
    }
};

} // namespace

AnyView TextField(TextFieldOptions options) { return AnyView(TextFieldView{std::move(options)}); }

} // namespace tessaly::platform
