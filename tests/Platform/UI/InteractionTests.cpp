/*
 * Feeds synthetic pointer, key, drag and clock input to a hosted view tree and checks what the
 * host reports back: handler results, accessibility values, tooltips, menus, popovers and draw
 * records. Small probe views write their inner state into their accessibility value, so a test can
 * read hover, focus or drag progress as a string. A test builds a tree of a fixed size, finds
 * rectangles by view id, sends events in host coordinates and then asks the host again. Handlers
 * capture test locals by reference, so those locals are declared before the tree that holds the
 * handlers. The order of events matters, since later checks build on the state left by earlier
 * ones.
 */
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/TextField.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "tests/Platform/UI/ViewTestSupport.hpp"

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {

// A key-like style: its face and accessibility value show the configuration it was given.
struct KeyStyle {
    // The value reports disabled before pressed, so a button that was both would read "disabled".
    // The face looks at the press alone: blue while pressed, grey otherwise.
    AnyView makeBody(const ButtonConfiguration& c) const {
        const std::string state = !c.isEnabled ? "disabled" : c.isPressed ? "pressed" : "idle";
        return c.label.padding(8)
            .background(RoundedRectangle(6).fill(c.isPressed ? Color::rgb(0, 0, 1) : Color::rgb(0.5f, 0.5f, 0.5f)))
            .accessibilityValue(state);
    }
};

// Holds no count of its own: the binding reads and writes a variable of the test. The title
// doubles as the view id, so one string finds both the frame and the accessibility element.
struct Counter {
    std::string title;
    Binding<int> count;
    bool enabled = true;
    AnyView body(ViewContext&) const {
        // The action captures a copy of the binding instead of this, so a later click does not
        // depend on this Counter value still existing.
        auto binding = count;
        return Button(title, [binding] { binding.set(binding.get() + 1); }).style(KeyStyle{}).disabled(!enabled).id(title);
    }
};

TEST(Interaction, StyledButtonSeesPressesAndActsOnReleaseInside) {
    int presses = 0;
    Binding<int> count([&] { return presses; }, [&](const int& value) { presses = value; });
    HostedTree tree(AnyView(Counter{"Go", count}), {200, 100});
    const Rect frame = tree.frame("Go");
    const Point inside{frame.midX(), frame.midY()};
    // Asks for the tree anew on each call, so the value reflects the events sent since the last
    // one.
    auto state = [&] { return tree.host.accessibilityTree().find("Go")->value; };

    EXPECT_EQ(state(), "idle");
    EXPECT_TRUE(tree.host.pointerDown(inside));
    EXPECT_EQ(state(), "pressed");
    // Keeps the height and goes 20 points past the right edge, with the button still held: the
    // press stays alive but must stop showing.
    tree.host.pointerMoved({frame.maxX() + 20, inside.y});
    EXPECT_EQ(state(), "idle") << "dragged off the button";
    tree.host.pointerMoved(inside);
    EXPECT_EQ(state(), "pressed") << "back over it";
    // Leaving and coming back does not cancel the press, so this release inside takes the count
    // from 0 to 1.
    tree.host.pointerUp(inside);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(state(), "idle");

    // The press begins inside, so only the place of the release can keep the action from running.
    tree.host.pointerDown(inside);
    tree.host.pointerUp({frame.maxX() + 20, inside.y});
    EXPECT_EQ(presses, 1) << "released outside: no action";

    // Through accessibility, like an assistive tool would.
    const auto tree2 = tree.host.accessibilityTree();
    // The pointer leads into tree2, which is why the tree is kept in a local: it must outlive
    // every use of the button below.
    const auto* button = tree2.find("Go");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->hasTrait(AccessibilityTraits::button));
    // Runs the action with no pointer event at all, taking the count from 1 to 2.
    button->activate();
    EXPECT_EQ(presses, 2);
}

TEST(Interaction, DisabledButtonIgnoresPointerAndShortcut) {
    int presses = 0;
    Binding<int> count([&] { return presses; }, [&](const int& value) { presses = value; });
    // The shortcut is attached outside the Counter while the disabling happens inside its body, so
    // the disabled state has to reach a shortcut set further out.
    HostedTree tree(AnyView(Counter{"Go", count, false}).keyboardShortcut(SpecialKey::returnKey), {200, 100});
    const Rect frame = tree.frame("Go");
    tree.host.pointerDown({frame.midX(), frame.midY()});
    tree.host.pointerUp({frame.midX(), frame.midY()});
    // A false result means nobody took the key. It is not enough that the action stays silent: the
    // key must not be swallowed either.
    EXPECT_FALSE(tree.host.keyDown({.special = SpecialKey::returnKey}));
    EXPECT_EQ(presses, 0);
    const auto accessibility = tree.host.accessibilityTree();
    EXPECT_EQ(accessibility.find("Go")->value, "disabled");
    EXPECT_FALSE(accessibility.find("Go")->isEnabled);
}

TEST(Interaction, DefaultCancelAndCommandShortcuts) {
    std::vector<std::string> ran;
    // The title is copied into the action because the parameter is gone once this helper returns,
    // while the log is shared by reference.
    auto button = [&](std::string title) { return Button(title, [&ran, title] { ran.push_back(title); }); };
    HostedTree tree(HStack({button("OK").defaultAction(), button("Cancel").cancelAction(),
                            button("Settings").keyboardShortcut(",", Mods::control)}),
                    {300, 100});
    EXPECT_TRUE(tree.host.keyDown({.special = SpecialKey::returnKey}));
    EXPECT_TRUE(tree.host.keyDown({.special = SpecialKey::escape}));
    EXPECT_FALSE(tree.host.keyDown({.characters = ","})) << "the modifier must be held";
    EXPECT_TRUE(tree.host.keyDown({.characters = ",", .modifiers = Mods::control}));
    // Modifiers must match exactly: control with shift held as well does not count as control.
    EXPECT_FALSE(tree.host.keyDown({.characters = ",", .modifiers = Mods::control | Mods::shift}));
    // Three entries for five key presses: the two refused ones must leave no trace, and the others
    // appear in the order typed.
    EXPECT_EQ(ran, (std::vector<std::string>{"OK", "Cancel", "Settings"}));
}

// A field that takes typed keys while focused and shows its text as its accessibility value.
struct Field {
    // The typed text and the focus flag live in state obtained from the context, not in this
    // struct, so they carry over from one body call to the next.
    std::string name;
    AnyView body(ViewContext& cx) const {
        auto text = cx.state<std::string>("");
        auto focused = cx.state<bool>(false);
        // An empty text is drawn as one space, while the accessibility value further down keeps
        // the true, empty string.
        return Text(text.get().empty() ? " " : text.get())
            .frame({.width = 80, .height = 20})
            .background(Rectangle().fill(focused.get() ? Color::white() : Color::black(0.1f)))
            .focusable(focused.binding())
            .onKey([text](const KeyPress& key) {
                // Backspace counts as handled even when there is nothing to delete. Each one
                // removes a single byte, which is a whole character for the plain letters typed in
                // this test.
                if (key.special == SpecialKey::deleteBackward) {
                    std::string value = text.get();
                    if (!value.empty()) value.pop_back();
                    text.set(value);
                    return true;
                }
                // Refusing special keys and modified keys hands them back to the host. Tab and
                // Shift+Tab depend on this: were they taken here, focus could not move on.
                if (key.special != SpecialKey::none || key.modifiers != Mods::none) return false;
                text.set(text.get() + key.characters);
                return true;
            })
            .accessibilityElement(AccessibilityGrouping::ignore)
            .accessibilityLabel(name)
            .accessibilityValue(text.get() + (focused.get() ? " (focused)" : ""))
            .id(name);
    }
};

// Checks the whole route of a key: refused without focus, given to the clicked field, then to
// whichever field Tab or Shift+Tab selects.
TEST(Interaction, KeysGoToTheFocusedViewAndTabMovesFocus) {
    HostedTree tree(VStack({AnyView(Field{"first"}), AnyView(Field{"second"})}), {200, 100});
    auto value = [&](std::string_view name) { return tree.host.accessibilityTree().find(name)->value; };
    EXPECT_FALSE(tree.host.keyDown({.characters = "x"})) << "nothing focused";

    const Rect first = tree.frame("first");
    // A plain click is what gives the field focus; no key has reached it until now.
    tree.host.pointerDown({first.midX(), first.midY()});
    tree.host.pointerUp({first.midX(), first.midY()});
    // Typing a, b, c and one backspace leaves "ab". The suffix in the value shows that the field
    // still has focus.
    for (const char* key : {"a", "b", "c"}) EXPECT_TRUE(tree.host.keyDown({.characters = key}));
    tree.host.keyDown({.special = SpecialKey::deleteBackward});
    EXPECT_EQ(value("first"), "ab (focused)");

    EXPECT_TRUE(tree.host.keyDown({.special = SpecialKey::tab}));
    // A repeated key from holding it down types like a first press, since the field's handler does
    // not look at the repeat flag.
    tree.host.keyDown({.characters = "z", .isRepeat = true});
    EXPECT_EQ(value("first"), "ab");
    EXPECT_EQ(value("second"), "z (focused)");
    tree.host.keyDown({.special = SpecialKey::tab, .modifiers = Mods::shift});
    // The first field still holds "ab" after losing and regaining focus, so moving focus must not
    // discard a view's state.
    EXPECT_EQ(value("first"), "ab (focused)");
}

struct HoverProbe {
    AnyView body(ViewContext& cx) const {
        auto inside = cx.state<bool>(false);
        // Changed by active hover phases only, so after the pointer leaves, the last position
        // inside remains readable.
        auto location = cx.state<Point>({});
        return Rectangle()
            .frame({.width = 50, .height = 50})
            .onHover([inside](bool value) { inside.set(value); })
            .onContinuousHover([location](const HoverPhase& phase) {
                if (phase.kind == HoverPhaseKind::active) location.set(phase.location);
            })
            .help("A square")
            .accessibilityLabel("probe")
            .accessibilityValue((inside.get() ? "in " : "out ") + std::to_string(int(location.get().x)) + "," +
                                std::to_string(int(location.get().y)));
    }
};

TEST(Interaction, HoverEntersLeavesTracksAndShowsATooltip) {
    HostedTree tree(AnyView(HoverProbe{}), {100, 100}); // the square spans 25...75
    auto value = [&] { return tree.host.accessibilityTree().find("probe")->value; };
    tree.host.pointerMoved({30, 40});
    // Locations are relative to the view: with the square's corner at 25,25, the host point 30,40
    // becomes 5,15, and 70,26 below becomes 45,1.
    EXPECT_EQ(value(), "in 5,15");
    tree.host.pointerMoved({70, 26});
    EXPECT_EQ(value(), "in 45,1");
    // Hovering alone is not enough: the tooltip may appear only after the host's clock has moved
    // on by the delay.
    EXPECT_FALSE(tree.host.tooltip());
    tree.advance(ViewHost::kTooltipDelay);
    EXPECT_EQ(tree.host.tooltip(), "A square");
    tree.host.pointerMoved({90, 90});
    // The pointer is outside, yet 45,1 stays: the end of the hover changes the flag but leaves the
    // stored location alone.
    EXPECT_EQ(value(), "out 45,1");
    EXPECT_FALSE(tree.host.tooltip());
    // The help text serves as the accessibility hint too, even now that no tooltip is up.
    EXPECT_EQ(tree.host.accessibilityTree().find("probe")->hint, "A square");
}

// A square whose view is made anew for each generation while the pointer may rest on it, and
// whose tooltip says what the model says now.
struct ChangingSquare {
    // Part of the square's id, so a new number makes it a different view to the host, while a
    // change of help alone keeps the same one.
    int generation = 0;
    std::string help = "Downloading, 5%";
    bool present = true;

    AnyView body(ViewContext& cx) const {
        // This state belongs to the surrounding view, not to the square, so it outlives a square
        // that is replaced and can show whether hover was carried over.
        auto inside = cx.state<bool>(false);
        AnyView square = present ? Rectangle()
                                       .frame({.width = 50, .height = 50})
                                       .onHover([inside](bool value) { inside.set(value); })
                                       .help(help)
                                       .id("square-" + std::to_string(generation))
                                 : AnyView(Rectangle().fill(Color::clear()).frame({.width = 50, .height = 50}));
        // The flag is read from a separate text, which stays in the tree when the square is
        // replaced or taken away.
        return VStack(HAlign::center, 0,
                      {square, Text("probe").accessibilityLabel("probe").accessibilityValue(inside.get() ? "in" : "out")});
    }
};

// A tooltip follows its view: its text changes with the view's, it goes when the view goes; and a
// hovered view made anew under a resting pointer is still hovered, and left when the pointer
// leaves the host.
TEST(Interaction, TooltipsAndHoverFollowTheirViewThroughRebuilds) {
    HostedTree tree(AnyView(ChangingSquare{}), {100, 100});
    auto value = [&] { return tree.host.accessibilityTree().find("probe")->value; };
    // Lies in the square in every rebuild. With a text 16 points high, the stack is 66 high and
    // centred in 100, so the square spans 17 to 67 vertically.
    const Point over{50, 40};
    tree.host.pointerMoved(over);
    tree.advance(ViewHost::kTooltipDelay);
    EXPECT_EQ(tree.host.tooltip(), "Downloading, 5%");
    // Same generation, so the same view with other help. The tooltip already showing must change
    // in place, without a second wait for the delay.
    tree.host.setRoot(AnyView(ChangingSquare{.help = "Download failed. The server did not answer."}));
    tree.host.update();
    EXPECT_EQ(tree.host.tooltip(), "Download failed. The server did not answer.") << "updated while shown";

    // The id changes from square-0 to square-1 with no pointer event in between, so the host
    // itself has to work out that the new square lies under the pointer.
    tree.host.setRoot(AnyView(ChangingSquare{.generation = 1, .help = "Ready"}));
    tree.host.update();
    EXPECT_EQ(value(), "in") << "the new view under the resting pointer is hovered";
    tree.host.pointerExited();
    tree.host.update();
    EXPECT_EQ(value(), "out") << "leaving the host clears the highlight of the view made anew";

    // The pointer left the host above, so it has to come in again and wait out the full delay
    // before the new help shows.
    tree.host.pointerMoved(over);
    tree.advance(ViewHost::kTooltipDelay);
    EXPECT_EQ(tree.host.tooltip(), "Ready");
    tree.host.setRoot(AnyView(ChangingSquare{.generation = 1, .present = false}));
    tree.host.update();
    EXPECT_FALSE(tree.host.tooltip()) << "the view went: so does its tooltip";
    EXPECT_EQ(value(), "out");
}

// Shows two widths, "live total": the first follows the drag in progress, the second adds up
// finished drags.
struct DragProbe {
    AnyView body(ViewContext& cx) const {
        auto live = cx.gestureState<Size>({}); // back to zero when the drag ends
        auto total = cx.state<Size>({});
        return Rectangle()
            .frame({.width = 100, .height = 100})
            .onDrag({.minimumDistance = 5}, [live](const DragValue& v) { live.set(v.translation()); },
                    [total](const DragValue& v) {
                        // Adds the whole translation once, at the end of a drag. Doing this on
                        // every change would count the same distance repeatedly.
                        total.set({total.get().width + v.translation().width, total.get().height + v.translation().height});
                    })
            .accessibilityLabel("drag")
            .accessibilityValue(std::to_string(int(live.get().width)) + " " + std::to_string(int(total.get().width)));
    }
};

TEST(Interaction, DragStartsPastTheMinimumDistanceAndResetsItsState) {
    HostedTree tree(AnyView(DragProbe{}), {100, 100});
    auto value = [&] { return tree.host.accessibilityTree().find("drag")->value; };
    tree.host.pointerDown({10, 10});
    tree.host.pointerMoved({13, 10});
    // The pointer has moved 3 points, from 10 to 13, and the drag needs 5.
    EXPECT_EQ(value(), "0 0") << "under the minimum distance";
    tree.host.pointerMoved({40, 10});
    // The translation counts from the press, 40 - 10 = 30; the distance used up before the drag
    // was recognised is not taken off.
    EXPECT_EQ(value(), "30 0");
    tree.host.pointerUp({50, 12});
    // The release point counts although no move led to it: 50 - 10 = 40. The live width falls back
    // to zero at the same time.
    EXPECT_EQ(value(), "0 40");
    tree.host.pointerDown({50, 50});
    tree.host.pointerMoved({60, 50});
    tree.host.pointerUp({60, 50});
    // The second drag covers 60 - 50 = 10, which is added to the earlier 40.
    EXPECT_EQ(value(), "0 50");
}

// A knob-like view: a drag from the first pixel (minimum distance 0) and a double-click that resets.
TEST(Interaction, DoubleClickIsRecognisedAlongsideADragThatStartsOnThePress) {
    std::vector<std::string> events;
    HostedTree tree(Rectangle()
                        .frame({.width = 90, .height = 90})
                        .onDrag({.minimumDistance = 0}, [&](const DragValue&) { events.push_back("changed"); },
                                [&](const DragValue&) { events.push_back("ended"); })
                        .onTap([&] { events.push_back("reset"); }, 2),
                    {100, 100});
    // The last argument is the click count. The caller supplies it, so the test needs no timing to
    // make a double-click.
    tree.host.pointerDown({40, 40}, PointerButton::primary, 1);
    tree.host.pointerUp({40, 40});
    tree.host.pointerDown({40, 40}, PointerButton::primary, 2);
    tree.host.pointerUp({40, 40});
    // With a minimum distance of 0 each press already reports a change. The second release ends
    // the drag first and only then runs the double-click action.
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "ended", "changed", "ended", "reset"}));

    // A second click that turns into a real drag is no double-click.
    events.clear();
    // The release returns to the point of the press, so it is the 20-point move in between, not
    // the distance at the end, that rules out the double-click.
    tree.host.pointerDown({40, 40}, PointerButton::primary, 2);
    tree.host.pointerMoved({60, 40});
    tree.host.pointerUp({40, 40});
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "changed", "ended"}));
}

TEST(Interaction, AButtonUnderADragThatTookTheClickShowsUnpressedAgain) {
    int presses = 0;
    Binding<int> count([&] { return presses; }, [&](const int& value) { presses = value; });
    // The drag sits around the button and starts on the press itself, so both react to the same
    // pointer down.
    HostedTree tree(AnyView(Counter{"Go", count}).onDrag({.minimumDistance = 0}, [](const DragValue&) {}), {200, 100});
    const Rect frame = tree.frame("Go");
    const Point inside{frame.midX(), frame.midY()};
    auto state = [&] { return tree.host.accessibilityTree().find("Go")->value; };
    tree.host.pointerDown(inside);
    EXPECT_EQ(state(), "pressed");
    tree.host.pointerUp(inside);
    // The button loses the click but must still hear that the press is over, or it would stay
    // drawn as pressed.
    EXPECT_EQ(state(), "idle");
    EXPECT_EQ(presses, 0) << "the drag took the click";
}

TEST(Interaction, DoubleTapContextMenuAndTextDrop) {
    std::vector<std::string> events;
    // Two tap handlers share one view, told apart by click count. The rectangle fills the host, so
    // its own coordinates equal the host's.
    HostedTree tree(ZStack({Rectangle()
                                .onTap([&] { events.push_back("single"); })
                                .onTap([&] { events.push_back("double"); }, 2)
                                .contextMenu({{.title = "Copy", .action = [&] { events.push_back("copy"); }},
                                              ContextMenuItem::divider(),
                                              {.title = "Off", .action = [&] { events.push_back("off"); }, .isEnabled = false}})
                                .onDropText(
                                    [&](const std::string& text, Point at) {
                                        events.push_back("drop " + text + " " + std::to_string(int(at.x)));
                                        return true;
                                    },
                                    [&](bool targeted) { events.push_back(targeted ? "targeted" : "untargeted"); })}),
                    {100, 100});
    tree.host.pointerDown({10, 10}, PointerButton::primary, 1);
    tree.host.pointerUp({10, 10});
    // The second click of the pair runs only the double-click action; "single" is logged once, by
    // the first click.
    tree.host.pointerDown({10, 10}, PointerButton::primary, 2);
    tree.host.pointerUp({10, 10});
    tree.host.pointerDown({10, 10}, PointerButton::secondary);
    tree.host.pointerUp({10, 10}, PointerButton::secondary);
    ASSERT_NE(tree.host.presentedContextMenu(), nullptr);
    // The divider counts as an item, so the indices are 0 for Copy, 1 for the divider and 2 for
    // Off.
    EXPECT_EQ(tree.host.presentedContextMenu()->size(), 3u);
    tree.host.chooseContextMenuItem(2); // disabled: closes, does nothing
    EXPECT_EQ(tree.host.presentedContextMenu(), nullptr);
    tree.host.pointerDown({10, 10}, PointerButton::secondary);
    // Chosen with the button still down: the press alone presents the menu, without waiting for
    // the release.
    tree.host.chooseContextMenuItem(0);
    tree.host.dragTextMoved({30, 30});
    // A second move over the same target must not report "targeted" again; the handler hears of
    // changes only.
    tree.host.dragTextMoved({31, 30});
    EXPECT_TRUE(tree.host.dropText({32, 30}, "hello"));
    // The target is told "untargeted" before it receives the text, so a highlight is gone by the
    // time the drop is handled.
    EXPECT_EQ(events, (std::vector<std::string>{"single", "double", "copy", "targeted", "untargeted", "drop hello 32"}));
}

TEST(Interaction, ADragSourceCarriesItsTextToADropTargetWithItsPictureUnderThePointer) {
    int presses = 0;
    std::vector<std::string> events;
    Binding<int> count([&] { return presses; }, [&](const int& value) { presses = value; });
    // Two views, each 60 by 40, side by side: the drag source spans x from 0 to 60, the drop
    // target from 60 to 120.
    HostedTree tree(HStack(VAlign::top, 0,
                           {AnyView(Counter{"Tile", count})
                                .draggable([] { return std::string("wp-7"); },
                                           Rectangle().fill(Color::rgb(1, 0, 0)).frame({.width = 20, .height = 10}))
                                .frame({.width = 60, .height = 40}),
                            Rectangle()
                                .fill(Color::rgb(0, 0, 1))
                                .frame({.width = 60, .height = 40})
                                .onDropText(
                                    [&](const std::string& text, Point at) {
                                        events.push_back("drop " + text + " " + std::to_string(int(at.x)));
                                        return true;
                                    },
                                    [&](bool targeted) { events.push_back(targeted ? "targeted" : "untargeted"); })}),
                    {120, 40});
    // Finds the drag picture by taking the first image in the display list. The views here are
    // shapes and text, so no image is expected unless a drag is under way.
    const auto preview = [&]() -> std::optional<Rect> {
        for (const auto& record : tree.host.displayList().records)
            if (const auto* image = std::get_if<ImageRecord>(&record)) return image->destination;
        return std::nullopt;
    };
    auto state = [&] { return tree.host.accessibilityTree().find("Tile")->value; };

    // A click that stays put is a click.
    tree.host.pointerDown({30, 20});
    // Two points of movement are tolerated, so the button keeps its click and no text is being
    // dragged.
    tree.host.pointerMoved({32, 20});
    EXPECT_FALSE(tree.host.draggedText());
    tree.host.pointerUp({32, 20});
    EXPECT_EQ(presses, 1);

    // Moving past a few points drags: the press lets go, the picture follows the pointer.
    tree.host.pointerDown({30, 20});
    EXPECT_EQ(state(), "pressed");
    // Ten points turn the press into a drag. The button goes back to idle at once, not just at the
    // release.
    tree.host.pointerMoved({40, 20});
    EXPECT_EQ(tree.host.draggedText(), "wp-7");
    EXPECT_EQ(state(), "idle");
    ASSERT_TRUE(preview());
    // The 20 by 10 picture is centred on the pointer: 40 - 10 = 30 across and 20 - 5 = 15 down.
    EXPECT_TRUE(rectNear(*preview(), {30, 15, 20, 10}));
    tree.host.pointerMoved({90, 20});
    EXPECT_TRUE(rectNear(*preview(), {80, 15, 20, 10}));
    tree.host.pointerUp({95, 20});
    // The drop position is relative to the target, 95 - 60 = 35. The target is entered by the move
    // to 90, and the release both clears it and drops.
    EXPECT_EQ(events, (std::vector<std::string>{"targeted", "untargeted", "drop wp-7 35"}));
    EXPECT_EQ(presses, 1) << "the drop is no click";
    EXPECT_FALSE(tree.host.draggedText());
    EXPECT_FALSE(preview());

    // Let go away from any target: nothing is dropped.
    events.clear();
    tree.host.pointerDown({30, 20});
    // Fifteen points down is far enough to drag but stays left of the target at 60, so neither a
    // drop nor a click may follow.
    tree.host.pointerMoved({30, 35});
    tree.host.pointerUp({30, 35});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(presses, 1);
}

TEST(Interaction, TextFieldEditsAtTheCaretAndSubmits) {
    std::string link;
    int submitted = 0;
    bool cancelled = false;
    // The field edits through the binding, so the string in the test is the single store of the
    // text.
    HostedTree tree(VStack({TextField({.prompt = "Paste a link",
                                       .text = Binding<std::string>([&] { return link; },
                                                                    [&](const std::string& v) { link = v; }),
                                       .onSubmit = [&] { ++submitted; }})
                                .frame({.width = 120, .height = 24})
                                .id("field"),
                            Button("Cancel", [&] { cancelled = true; }).cancelAction()}),
                    {200, 100});
    // The prompt doubles as the accessibility label, by which the field is looked up here and
    // below.
    EXPECT_NE(tree.host.accessibilityTree().find("Paste a link"), nullptr);
    const Rect field = tree.frame("field");
    tree.host.pointerDown({field.midX(), field.midY()});
    tree.host.pointerUp({field.midX(), field.midY()});
    auto type = [&](KeyPress key) { return tree.host.keyDown(key); };
    // Typing leaves "abüd" with the caret at the end. Left and backspace give "abd", c makes
    // "abcd", Home and forward delete give "bcd", and End with space gives "bcd ".
    for (const char* c : {"a", "b", "ü", "d"}) type({.characters = c});
    type({.special = SpecialKey::leftArrow});
    type({.special = SpecialKey::deleteBackward}); // removes the two-byte ü whole
    type({.characters = "c"});
    type({.special = SpecialKey::home});
    type({.special = SpecialKey::deleteForward});
    type({.special = SpecialKey::end});
    // Space arrives as a special key without characters, yet has to insert a blank like any typed
    // text.
    type({.special = SpecialKey::space});
    // The refused key has to leave the text alone as well, which the next check confirms.
    EXPECT_FALSE(type({.characters = "k", .modifiers = Mods::control})) << "shortcuts are not text";
    EXPECT_EQ(link, "bcd ");
    EXPECT_EQ(tree.host.accessibilityTree().find("Paste a link")->value, "bcd ");
    EXPECT_TRUE(type({.special = SpecialKey::returnKey}));
    EXPECT_EQ(submitted, 1);
    // The field has focus and sees Escape first, so it must pass the key on for the Cancel button
    // to act.
    EXPECT_TRUE(type({.special = SpecialKey::escape}));
    EXPECT_TRUE(cancelled) << "Escape goes on to the cancel action";

    // A long text scrolls to keep the caret in view: the last text record ends near the field's edge.
    for (int i = 0; i < 40; ++i) type({.characters = "w"});
    const auto& list = tree.host.displayList();
    for (const auto& record : list.records) {
        // The prefix picks out the field's own text among the records and passes over the button's
        // title.
        if (const auto* text = std::get_if<TextRecord>(&record); text && text->text.starts_with("bcd")) {
            // Origin plus laid-out width is the right end of the text. It should lie 2 points
            // inside the field's right edge, within 1 point, so the start has scrolled out to the
            // left.
            EXPECT_NEAR(text->origin.x + text->layout->size().width, field.maxX() - 2, 1.0);
        }
    }
}

// The popovers shown are those of the views in the tree whose binding is true, in tree order,
// however the views came, went and moved.
TEST(Interaction, PopoversFollowTheirViewsInTreeOrder) {
    // Indexed by view number, not by position in the stack. A view keeps its flag when it moves or
    // is left out of the order.
    std::vector<bool> open = {true, false, true};
    std::vector<int> order = {0, 1, 2};
    // Builds a fresh tree from the current order. The bindings read the flags later, when asked,
    // so they do not freeze the values of this moment.
    const auto root = [&] {
        std::vector<AnyView> views;
        for (const int i : order)
            views.push_back(Rectangle()
                                .frame({.width = 20, .height = 20})
                                .popover(Binding<bool>([&open, i] { return bool(open[std::size_t(i)]); },
                                                       [&open, i](bool value) { open[std::size_t(i)] = value; }),
                                         [] { return AnyView(Text("Options")); })
                                .id("v" + std::to_string(i)));
        return AnyView(VStack(HAlign::center, 0, std::move(views)));
    };
    HostedTree tree(root(), {100, 100});
    // The views whose popovers show, by their ids, in the order presented.
    const auto shown = [&] {
        // The test changes the flags and the order directly, without telling the host, so the root
        // is set again before the popovers are read.
        tree.host.setRoot(root());
        std::vector<std::string> ids;
        for (const auto& popover : tree.host.presentedPopovers())
            for (const int i : order)
                if (popover.anchor == tree.frame("v" + std::to_string(i))) ids.push_back("v" + std::to_string(i));
        return ids;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"v0", "v2"}));
    open[0] = false;
    EXPECT_EQ(shown(), (std::vector<std::string>{"v2"}));
    // View 2 leaves the tree with its flag still true. With 0 closed above and 1 never opened,
    // nothing may show.
    order = {0, 1};
    EXPECT_EQ(shown(), (std::vector<std::string>{}));
    open = {true, true, true};
    // All three are open and the stack is reversed; the result must follow the new tree order, not
    // the numbers or the order of opening.
    order = {2, 1, 0};
    EXPECT_EQ(shown(), (std::vector<std::string>{"v2", "v1", "v0"}));
    tree.host.dismissPopovers();
    // Dismissing writes false through each binding, so the popovers do not come back on the next
    // rebuild.
    EXPECT_EQ(open, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(shown(), (std::vector<std::string>{}));
}

TEST(HitTesting, ContentShapesSwitchedOffViewsClipsAndSpacers) {
    std::vector<std::string> taps;
    // Makes a handler that logs its name. The name is copied because the handler outlives the
    // call.
    auto tap = [&](std::string name) { return [&taps, name] { taps.push_back(name); }; };
    // Four rows of 20 points fill the 80-point host exactly, so they start at 0, 20, 40 and 60,
    // and the points clicked below follow from that.
    HostedTree tree(VStack(HAlign::leading, 0, {
                        // Only the text draws: the row is hit on the text alone...
                        HStack(VAlign::center, 0, {Text("plain").id("plain"), Spacer()}).frame({.width = 200, .height = 20})
                            .onTap(tap("plain row")),
                        // ...unless its content shape makes the whole row the hit area.
                        HStack(VAlign::center, 0, {Text("wide"), Spacer()}).frame({.width = 200, .height = 20})
                            .contentShape(Rectangle()).onTap(tap("wide row")),
                        // A circle's hit area leaves the frame's corners out.
                        Rectangle().frame({.width = 20, .height = 20}).contentShape(Circle()).onTap(tap("circle")),
                        // An overlay that lets the pointer through to what is under it.
                        Rectangle().frame({.width = 200, .height = 20}).onTap(tap("under"))
                            .overlay(Rectangle().onTap(tap("over")).allowsHitTesting(false)),
                    }),
                    {200, 80});
    auto click = [&](Point p) {
        tree.host.pointerDown(p);
        tree.host.pointerUp(p);
    };
    const Rect plain = tree.frame("plain");
    click({plain.midX(), plain.midY()});
    // Nothing is drawn here and the row has no content shape, so this click must log nothing,
    // unlike the same spot one row down.
    click({150, 10});   // the spacer of the first row
    click({150, 30});   // the spacer of the second row
    // The circle has its centre at 10,50 and a radius of 10. This point is 9 off both ways, about
    // 12.7 away, so it misses though it lies in the frame.
    click({1, 41});     // the circle's corner
    click({10, 50});    // the circle's middle
    // The overlay covers the last row but does not take part in hit testing, so "under" is logged
    // and "over" is not.
    click({100, 70});
    EXPECT_EQ(taps, (std::vector<std::string>{"plain row", "wide row", "circle", "under"}));

    // A view drawn at half its size about its top-left corner is hit only where it shows.
    taps.clear();
    HostedTree scaled(Rectangle().onTap(tap("scaled")).frame({.width = 100, .height = 100})
                          .scaleEffect(0.5, UnitPoint::topLeading()),
                      {100, 100});
    // At half size about the top-left corner the square shows from 0 to 50. So 40,40 hits, while
    // 60,60 misses although it is inside the 100-point layout frame.
    for (Point p : {Point{40, 40}, Point{60, 60}}) {
        scaled.host.pointerDown(p);
        scaled.host.pointerUp(p);
    }
    EXPECT_EQ(taps, (std::vector<std::string>{"scaled"}));
}

TEST(Accessibility, GroupingHidingTraitsAndAdjustment) {
    int level = 5;
    // Each child shows one way of exposing content: as a heading, merged into one element,
    // replaced by a label, kept as a container, left out, or adjustable.
    HostedTree tree(VStack({
                        Text("Title").accessibilityHeader(),
                        HStack({Text("Wind"), Text("12 km/h")}).accessibilityElement(AccessibilityGrouping::combine),
                        HStack({Text("hidden"), Text("too")}).accessibilityElement(AccessibilityGrouping::ignore)
                            .accessibilityLabel("Summary"),
                        VStack({Text("a"), Text("b")}).accessibilityElement(AccessibilityGrouping::contain)
                            .accessibilityLabel("List"),
                        Text("secret").accessibilityHidden(),
                        Rectangle()
                            .frame({.width = 10, .height = 10})
                            .accessibilityLabel("Level")
                            .accessibilityValue(std::to_string(level))
                            .accessibilityAdjustableAction([&](AdjustmentDirection d) {
                                level += d == AdjustmentDirection::increment ? 1 : -1;
                            }),
                    }),
                    {300, 300});
    const auto root = tree.host.accessibilityTree();
    std::vector<std::string> labels;
    for (const auto& child : root.children) labels.push_back(child.label);
    // Combining joins the two texts with a comma. The hidden text has no entry, and the ignored
    // pair appears only under the label given to it.
    EXPECT_EQ(labels, (std::vector<std::string>{"Title", "Wind, 12 km/h", "Summary", "List", "Level"}));
    EXPECT_TRUE(root.find("Title")->hasTrait(AccessibilityTraits::header));
    // The texts inside the ignored stack must be gone at every depth, not just missing from the
    // top level.
    EXPECT_EQ(root.find("hidden"), nullptr);
    EXPECT_EQ(root.find("secret"), nullptr);
    // Unlike combining or ignoring, containing keeps both texts as elements of their own beneath
    // the labelled one.
    EXPECT_EQ(root.find("List")->children.size(), 2u);
    const auto* slider = root.find("Level");
    ASSERT_TRUE(slider->hasTrait(AccessibilityTraits::adjustable));
    // The action works on the test's variable by reference, so two steps take it from 5 through 6
    // to 7.
    slider->adjust(AdjustmentDirection::increment);
    slider->adjust(AdjustmentDirection::increment);
    EXPECT_EQ(level, 7);
}

// Attribute modifiers chained on one view (labels, hints, help, hover, appear hooks) may share
// one node: whatever they share, assistive technology, the pointer and the hooks see the chain as
// when each modifier has a node of its own (kept apart here by a modifier that changes nothing).
TEST(Accessibility, ChainedModifiersActAsWhenEachHasItsNode) {
    using Chain = std::function<AnyView(const std::function<AnyView(AnyView)>& next, std::vector<std::string>& seen)>;
    // A chain builds one view and calls next after its modifiers, so the same chain can be run
    // with or without a separating step. Its second argument collects what the hooks report.
    struct Case { const char* name; Chain chain; };
    // Logs into the list by reference but copies the word, since the hook runs long after this
    // call has returned.
    const auto note = [](std::vector<std::string>& seen, std::string what) { return [&seen, what] { seen.push_back(what); }; };
    const Case cases[] = {
        {"a button's label, value, help and hover",
         [&](const auto& next, auto& seen) {
             // The order of the modifiers is part of the case. Button, hover and help come before
             // the first separator, and label and value follow with one each.
             return next(next(next(next(AnyView(Button("Go", [] {})).onContinuousHover([&seen](const HoverPhase& phase) {
                 seen.push_back(phase.kind == HoverPhaseKind::active ? "moved" : "ended");
             })).help("Starts it")).accessibilityLabel("Start")).accessibilityValue("ready"));
         }},
        {"hidden under a label", [&](const auto& next, auto&) { return next(next(Text("a").accessibilityHidden()).accessibilityLabel("l")); }},
        {"help over a hint", [&](const auto& next, auto&) { return next(next(Text("a").accessibilityHint("hint")).help("tip")); }},
        {"a hint over help", [&](const auto& next, auto&) { return next(next(Text("a").help("tip")).accessibilityHint("hint")); }},
        {"a label and value over two texts",
         [&](const auto& next, auto&) { return next(next(HStack({Text("a"), Text("b")}).accessibilityLabel("both")).accessibilityValue("v")); }},
        {"a combined element with a label and a trait",
         [&](const auto& next, auto&) {
             return next(next(next(HStack({Text("a"), Text("b")}).accessibilityElement(AccessibilityGrouping::combine))
                                  .accessibilityLabel("x"))
                             .accessibilityAddTraits(AccessibilityTraits::selected));
         }},
        {"hooks and hover",
         [&](const auto& next, auto& seen) {
             return next(next(next(next(Rectangle().onHover([&seen](bool in) { seen.push_back(in ? "in" : "out"); }))
                                       .onAppear(note(seen, "appeared")))
                                  .onDisappear(note(seen, "gone")))
                             .accessibilityIdentifier("square"));
         }},
    };
    // The tree as text, and what the hooks saw while the pointer came in, rested, left, and the view went.
    const auto observe = [](const Chain& chain, bool apart) {
        // Declared before the tree, so hooks that fire while the tree is torn down still have a
        // list to write to.
        std::vector<std::string> seen;
        // When kept apart, each link gets a node change that does nothing; otherwise the view
        // passes through untouched and its modifiers are free to share a node.
        const auto next = [apart](AnyView view) { return apart ? view.modifyingNode([](ViewNode&) {}) : view; };
        HostedTree tree(chain(next, seen), {100, 100});
        // Held in a std::function because it calls itself for the children, which a lambda stored
        // with auto cannot do by name.
        std::function<std::string(const AccessibilityElement&)> text = [&](const AccessibilityElement& element) {
            // Fields are parted by bars and children are put in brackets: a childless element with
            // only the label "l" and no traits reads l||||0[].
            std::string out = element.label + "|" + element.value + "|" + element.hint + "|" + element.identifier + "|" +
                              std::to_string(unsigned(element.traits)) + "[";
            for (const auto& child : element.children) out += text(child) + ";";
            return out + "]";
        };
        // Taken before any pointer input, so hover cannot influence the description.
        const std::string described = text(tree.host.accessibilityTree());
        tree.host.pointerMoved({50, 50});
        tree.advance(ViewHost::kTooltipDelay);
        // The tooltip goes into the same list as the hook reports, so its place among them is
        // compared too. No tooltip is logged as an empty one.
        seen.push_back("tooltip " + tree.host.tooltip().value_or(""));
        tree.host.pointerExited();
        // Comes back in after leaving, so that the view is under the pointer when it is removed
        // and the end of its hover is recorded along with its disappearance.
        tree.host.pointerMoved({50, 50});
        // Replacing the root takes the view out of the tree while the host lives on, and the
        // update lets the hooks run before the list is returned.
        tree.host.setRoot(EmptyView());
        tree.host.update();
        return std::pair{described, seen};
    };
    for (const auto& [name, chain] : cases) {
        SCOPED_TRACE(name);
        // The two runs are compared with each other and not with written-out strings, so a new
        // case needs just a name and a chain.
        EXPECT_EQ(observe(chain, false), observe(chain, true));
    }
}

} // namespace
} // namespace tessaly::platform
