/*
 * Builds the views behind Button and MenuButton. A description's build() puts its handlers on the
 * node and reconciles one child: the styled label of a button, or the plain label of a menu
 * button. Whether a button is pressed lives in the node's data, so a change there asks for a
 * rebuild and the style runs again with the new state.
 */
#include "Platform/UI/Button.hpp"

#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/UI/ViewNode.hpp"

namespace tessaly::platform {

namespace {

struct ButtonState {
    bool pressed = false;
};

class ButtonDescription final : public ViewDescription {
public:
    ButtonDescription(AnyView label, std::function<void()> action, ButtonStyle style)
        : mLabel(std::move(label)), mAction(std::move(action)), mStyle(std::move(style)) {}

    void build(ViewNode& node) const override {
        auto& state = node.data<ButtonState>();
        node.editHandlers().press = mAction;
        // The handler is stored on the node itself, so a strong pointer here would form a cycle
        // that keeps the node alive.
        std::weak_ptr<ViewNode> weak = node.weak_from_this();
        node.editHandlers().pressedChanged = [weak](bool pressed) {
            auto held = weak.lock();
            // Repeated reports of the same state end here and cost no rebuild.
            if (!held || held->data<ButtonState>().pressed == pressed) return;
            held->data<ButtonState>().pressed = pressed;
            held->setNeedsRebuild();
        };
        const ButtonConfiguration configuration{mLabel, state.pressed, node.environment.isEnabled};
        node.reconcile({mStyle ? mStyle(configuration) : Button::plainStyle(configuration)});
    }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        return node.childCount() ? node.child(0).measure(p) : Size{};
    }

private:
    AnyView mLabel;
    std::function<void()> mAction;
    ButtonStyle mStyle;
};

class MenuButtonDescription final : public ViewDescription {
public:
    MenuButtonDescription(AnyView label, std::vector<ContextMenuItem> items)
        : mLabel(std::move(label)), mItems(std::move(items)) {}

    void build(ViewNode& node) const override {
        std::weak_ptr<ViewNode> weak = node.weak_from_this();
        auto items = mItems;
        node.editHandlers().press = [weak, items] {
            if (auto held = weak.lock()) held->host().presentMenu(items);
        };
        node.reconcile({mLabel});
    }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        return node.childCount() ? node.child(0).measure(p) : Size{};
    }

private:
    AnyView mLabel;
    std::vector<ContextMenuItem> mItems;
};

} // namespace

AnyView MenuButton(AnyView label, std::vector<ContextMenuItem> items) {
    return AnyView(std::make_shared<MenuButtonDescription>(std::move(label), std::move(items)));
}

Button::Button(std::string title, std::function<void()> action) : Button(Text(std::move(title)), std::move(action)) {}

// The empty style makes build() fall back to plainStyle().
Button::Button(AnyView label, std::function<void()> action) : Button(std::move(label), std::move(action), {}) {}

// The base is initialised before the members, so it takes copies; moving there would leave mLabel,
// mAction and mStyle empty, and style() builds its new button from them.
Button::Button(AnyView label, std::function<void()> action, ButtonStyle style)
    : AnyView(std::make_shared<ButtonDescription>(label, action, style)), mLabel(std::move(label)),
      mAction(std::move(action)), mStyle(std::move(style)) {}

Button Button::style(ButtonStyle style) const { return Button(mLabel, mAction, std::move(style)); }

// Disabled wins over pressed: a button that is both is drawn at 0.4, not 0.6.
AnyView Button::plainStyle(const ButtonConfiguration& configuration) {
    return configuration.label.opacity(!configuration.isEnabled ? 0.4 : configuration.isPressed ? 0.6 : 1);
}

} // namespace tessaly::platform
