#include "Platform/Windowing/Clipboard.hpp"
#include "Platform/UI/TextField.hpp"
#include "Platform/UI/ViewContext.hpp"

#include "tests/Platform/UI/ViewTestSupport.hpp"

namespace tessaly::platform {
namespace {

// A field on view state, as a window would hold it; `text` mirrors the state.
struct EditedField {
    std::shared_ptr<std::string> text;
    AnyView body(ViewContext& cx) const {
        auto state = cx.state<std::string>(*text);
        auto mirror = text;
        return TextField({.prompt = "Name",
                          .text = Binding<std::string>([state] { return state.get(); },
                                                       [state, mirror](const std::string& v) {
                                                           *mirror = v;
                                                           state.set(v);
                                                       })})
            .frame({.width = 300})
            .id("field");
    }
};

struct Editor {
    std::shared_ptr<std::string> text;
    HostedTree tree;
    explicit Editor(std::string initial)
        : text(std::make_shared<std::string>(std::move(initial))), tree(AnyView(EditedField{text}), {320, 40}) {
        const Rect frame = tree.frame("field");
        tree.host.pointerDown({frame.x + frame.width - 1, frame.y + frame.height / 2});
        tree.host.pointerUp({frame.x + frame.width - 1, frame.y + frame.height / 2});
        tree.host.update();
    }
    void key(SpecialKey special, Mods modifiers = Mods::none) {
        tree.host.keyDown({.special = special, .modifiers = modifiers});
        tree.host.update();
    }
    void type(std::string characters, Mods modifiers = Mods::none) {
        tree.host.keyDown({.characters = std::move(characters), .modifiers = modifiers});
        tree.host.update();
    }
};

TEST(TextEditing, WordMovesSelectionAndDeletion) {
    Editor e("hello big world");
    ASSERT_TRUE(e.tree.host.hasFocus());
    e.key(SpecialKey::leftArrow, Mods::control);                // before "world"
    e.key(SpecialKey::leftArrow, Mods::control | Mods::shift);  // selects "big "
    EXPECT_EQ(Clipboard::general().string(Clipboard::Selection::primary), "big ");
    e.type("small ");
    EXPECT_EQ(*e.text, "hello small world");
    e.key(SpecialKey::deleteBackward, Mods::control);           // removes "small "
    EXPECT_EQ(*e.text, "hello world");
    e.key(SpecialKey::home);
    e.key(SpecialKey::deleteForward, Mods::control);            // removes "hello"
    EXPECT_EQ(*e.text, " world");
    e.key(SpecialKey::rightArrow, Mods::option); // Alt+Right is not the field's
    e.type("x");
    EXPECT_EQ(*e.text, "x world");
    e.key(SpecialKey::end);
    e.key(SpecialKey::leftArrow, Mods::shift);
    e.key(SpecialKey::leftArrow, Mods::shift);
    e.key(SpecialKey::deleteForward);
    EXPECT_EQ(*e.text, "x wor");
}

TEST(TextEditing, ClipboardAndUndo) {
    Clipboard::general().clear();
    Editor e("alpha beta");
    e.type("a", Mods::control);
    e.type("c", Mods::control);
    EXPECT_EQ(Clipboard::general().string(), "alpha beta");
    e.key(SpecialKey::rightArrow);
    e.type(" ");
    e.type("v", Mods::control);
    EXPECT_EQ(*e.text, "alpha beta alpha beta");
    e.type("z", Mods::control);
    EXPECT_EQ(*e.text, "alpha beta ");
    e.type("a", Mods::control);
    e.type("x", Mods::control);
    EXPECT_EQ(*e.text, "");
    // Typing is undone as one edit.
    e.type("a");
    e.type("b");
    e.type("z", Mods::control);
    EXPECT_EQ(*e.text, "");
}

// Undo goes back edit by edit, redo (Ctrl+Shift+Z, whichever case the key reports) forward again,
// and a new edit drops what could have been redone.
TEST(TextEditing, UndoAndRedoSeveralEdits) {
    Editor e("one");
    e.type(" two");
    e.key(SpecialKey::deleteBackward, Mods::control);
    e.type("2");
    EXPECT_EQ(*e.text, "one 2");
    e.type("z", Mods::control);
    EXPECT_EQ(*e.text, "one ");
    e.type("z", Mods::control);
    EXPECT_EQ(*e.text, "one two");
    e.type("z", Mods::control);
    EXPECT_EQ(*e.text, "one");
    e.type("z", Mods::control); // nothing older
    EXPECT_EQ(*e.text, "one");
    e.type("Z", Mods::control | Mods::shift);
    EXPECT_EQ(*e.text, "one two");
    e.type("z", Mods::control | Mods::shift);
    EXPECT_EQ(*e.text, "one ");
    e.type("!");
    e.type("z", Mods::control | Mods::shift); // the new edit ended the redo list
    EXPECT_EQ(*e.text, "one !");
    e.type("z", Mods::control);
    EXPECT_EQ(*e.text, "one ");
}

TEST(TextEditing, PointerPlacesCaretAndDragSelects) {
    Editor e("abcdef");
    const Rect frame = e.tree.frame("field");
    const double y = frame.y + frame.height / 2;
    // Drag from the start over the whole text, then type over the selection.
    e.tree.host.pointerDown({frame.x, y});
    e.tree.host.pointerMoved({frame.x + 200, y});
    e.tree.host.pointerUp({frame.x + 200, y});
    e.tree.host.update();
    e.type("x");
    EXPECT_EQ(*e.text, "x");
    // A click at the start puts the caret there.
    e.tree.host.pointerDown({frame.x, y});
    e.tree.host.pointerUp({frame.x, y});
    e.tree.host.update();
    e.type("y");
    EXPECT_EQ(*e.text, "yx");
}

TEST(TextEditing, MiddleClickPastesThePrimarySelectionWhereItPoints) {
    Editor e("world");
    const Rect frame = e.tree.frame("field");
    const double y = frame.y + frame.height / 2;
    Clipboard::general().setString("hello\n", Clipboard::Selection::primary);
    Clipboard::general().setString("clipboard text");
    EXPECT_TRUE(e.tree.host.pointerDown({frame.x, y}, PointerButton::middle));
    EXPECT_FALSE(e.tree.host.pointerUp({frame.x, y}, PointerButton::middle));
    e.tree.host.update();
    EXPECT_EQ(*e.text, "helloworld") << "the primary selection, on one line, at the pointer";
    e.type(" ");
    EXPECT_EQ(*e.text, "hello world") << "the caret follows the pasted text";
    e.type("z", Mods::control);
    e.type("z", Mods::control);
    EXPECT_EQ(*e.text, "world") << "the paste is an edit of its own";
    Clipboard::general().clear();
}

} // namespace
} // namespace tessaly::platform
