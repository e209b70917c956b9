#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <concepts>
#include <functional>
#include <string>

namespace tessaly::platform {

// What a button style draws from.
struct ButtonConfiguration {
    AnyView label = {};
    bool isPressed = false; // the pointer went down on the button and is still over it
    bool isEnabled = true;
};

// Turns a button's label and state into what is shown.
using ButtonStyle = std::function<AnyView(const ButtonConfiguration&)>;

template <class S>
concept ButtonStyleStruct = requires(const S& style, const ButtonConfiguration& configuration) {
    { style.makeBody(configuration) } -> std::convertible_to<AnyView>;
};

// A button that opens a pull-down menu of `items` when pressed; its label is drawn as it is.
AnyView MenuButton(AnyView label, std::vector<ContextMenuItem> items);

// A control that runs its action when pressed: a primary click released over it, its keyboard
// shortcut, or the accessibility activate action. Disabled (.disabled) it does nothing.
class Button : public AnyView {
public:
    Button(std::string title, std::function<void()> action);
    Button(AnyView label, std::function<void()> action);

    [[nodiscard]] Button style(ButtonStyle style) const;
    template <ButtonStyleStruct S>
    [[nodiscard]] Button style(S style) const {
        return this->style(ButtonStyle([style](const ButtonConfiguration& c) { return AnyView(style.makeBody(c)); }));
    }

    // The style used when none is given: the label, dimmed while pressed or disabled.
    static AnyView plainStyle(const ButtonConfiguration& configuration);

private:
    Button(AnyView label, std::function<void()> action, ButtonStyle style);
    AnyView mLabel;
    std::function<void()> mAction;
    ButtonStyle mStyle;
};

} // namespace tessaly::platform
