#include "Platform/Foundation/Characters.hpp"
#include "Platform/Windowing/Clipboard.hpp"
#include "Platform/UI/DisplayList.hpp"
#include "Platform/UI/TextField.hpp"
#include "Platform/UI/ViewContext.hpp"

#include "tests/Platform/UI/ViewTestSupport.hpp"

#include <set>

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
    void click(double x) {
        const Rect frame = tree.frame("field");
        tree.host.pointerDown({x, frame.y + frame.height / 2});
        tree.host.pointerUp({x, frame.y + frame.height / 2});
        tree.host.update();
    }
    // The caret's byte offset, found by typing a mark there and undoing it (with nothing
    // selected, and not right after typing, which the mark would join).
    std::size_t caret() {
        const std::string before = *text;
        type("#");
        const std::size_t at = text->find('#');
        type("z", Mods::control);
        EXPECT_EQ(*text, before) << "the mark is undone";
        return at;
    }
};

// What the field drew, in window coordinates: the layout of its text and that layout's left
// edge, the carets (one point wide; the strong one first) and the selection's bands.
struct Drawn {
    std::shared_ptr<const TextLayout> layout;
    double textX = 0;
    std::vector<double> carets;
    std::vector<std::pair<double, double>> bands;
};

Drawn drawn(ViewHost& host) {
    Drawn result;
    std::vector<AffineTransform> transforms{AffineTransform{}};
    for (const auto& record : host.displayList().records) {
        if (const auto* push = std::get_if<PushRecord>(&record))
            transforms.push_back(push->transform ? push->transform->concatenated(transforms.back()) : transforms.back());
        else if (std::holds_alternative<PopRecord>(record) && transforms.size() > 1)
            transforms.pop_back();
        else if (const auto* text = std::get_if<TextRecord>(&record)) {
            result.layout = text->layout;
            result.textX = transforms.back().apply(text->origin).x;
        } else if (const auto* fill = std::get_if<FillRecord>(&record)) {
            const Rect box = transforms.back().boundingBox(fill->path.controlBounds());
            if (box.width < 1.5) result.carets.push_back(box.x);
            else result.bands.emplace_back(box.x, box.maxX());
        }
    }
    return result;
}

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

// The field edits through the layout of its whole line in every script: a click, the arrows,
// Backspace, Delete and Shift+arrows land where the drawn layout puts characters, the caret is
// drawn where the layout puts it, and it never stands inside a user-perceived character (a flag,
// an emoji with a skin tone, a joined family, an Indic syllable).
TEST(TextEditing, EditsFollowTheLayoutInEveryScript) {
    const struct {
        const char* what;
        std::string text;
        bool rightToLeft;
        std::string backspaced; // Backspace at the end
        std::string deleted;    // Delete at the start
    } cases[] = {
        {"Latin", "Rain today", false, "Rain toda", "ain today"},
        {"Arabic", "مطر غزير", true, "مطر غزي", "طر غزير"},
        {"Latin, then Arabic and digits", "Rain مطر 12", false, "Rain مطر 1", "ain مطر 12"},
        {"Arabic, then Latin", "مطر Rain", true, "مطر Rai", "طر Rain"},
        {"flags", "🇯🇵🇫🇷", false, "🇯🇵", "🇫🇷"},
        {"a skin tone", "a👍🏽", false, "a", "👍🏽"},
        {"a joined family", "b👩‍👩‍👧", false, "b", "👩‍👩‍👧"},
        // Backspace takes an Indic syllable's vowel sign alone, as users of the script expect.
        {"a Devanagari conjunct", "क्षिति", false, "क्षित", "ति"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e(c.text);
        const Rect frame = e.tree.frame("field");
        const Drawn first = drawn(e.tree.host);
        ASSERT_TRUE(first.layout);
        const TextLayout& layout = *first.layout;
        const double textX = first.textX;
        EXPECT_EQ(layout.isRightToLeft(), c.rightToLeft);
        if (c.rightToLeft)
            EXPECT_NEAR(textX + layout.size().width, frame.maxX() - 2, 0.01) << "right-to-left text stands at the right";
        else
            EXPECT_NEAR(textX, frame.x, 0.01);

        // The caret stops between characters: as many as ICU counts user-perceived characters.
        std::vector<std::size_t> stops{0};
        while (stops.back() < c.text.size()) stops.push_back(layout.nextCaretStop(stops.back()));
        EXPECT_EQ(stops.size(), Characters::count(c.text) + 1);
        const auto isStop = [&](std::size_t at) { return std::ranges::find(stops, at) != stops.end(); };

        // Clicks at the text's two visual ends, and just past each caret position.
        e.click(frame.x + 1);
        EXPECT_EQ(e.caret(), c.rightToLeft ? c.text.size() : 0u) << "the visual left end";
        e.click(frame.maxX() - 1);
        EXPECT_EQ(e.caret(), c.rightToLeft ? 0u : c.text.size()) << "the visual right end";
        for (const std::size_t stop : stops) {
            const double x = textX + layout.caretAt(stop).strong + 0.3;
            e.click(x);
            const std::size_t at = e.caret();
            EXPECT_EQ(at, layout.offsetAt(x - textX)) << "a click at " << x - textX;
            EXPECT_TRUE(isStop(at)) << at;
            const Drawn shown = drawn(e.tree.host);
            ASSERT_FALSE(shown.carets.empty());
            EXPECT_NEAR(shown.carets.front(), textX + layout.caretAt(at).strong, 0.01) << "the caret drawn at " << at;
        }

        // Right from the visual left end walks the line left to right, and Left walks it back:
        // between them through every position (where the direction changes, two positions stand
        // at one place on screen, and a walk one way stops at one of them).
        std::set<std::size_t> visited;
        for (const SpecialKey arrow : {SpecialKey::rightArrow, SpecialKey::leftArrow}) {
            const int direction = arrow == SpecialKey::rightArrow ? 1 : -1;
            e.click(direction > 0 ? frame.x + 1 : frame.maxX() - 1);
            std::size_t at = e.caret();
            double x = drawn(e.tree.host).carets.front();
            visited.insert(at);
            for (std::size_t step = 0; step < stops.size(); ++step) {
                e.key(arrow);
                const std::size_t expected = layout.visualStep(at, direction).value_or(at);
                at = e.caret();
                EXPECT_EQ(at, expected) << "step " << step;
                const double shown = drawn(e.tree.host).carets.front();
                EXPECT_NEAR(shown, textX + layout.caretAt(at).strong, 0.01);
                EXPECT_GE(shown * direction, x * direction - 0.01) << "the caret moves " << direction << " on screen";
                x = shown;
                visited.insert(at);
            }
        }
        EXPECT_EQ(visited, std::set<std::size_t>(stops.begin(), stops.end())) << "every position on the way";

        // Shift and the arrow that reads onwards select the first two characters, drawn as the
        // layout shows them.
        e.key(SpecialKey::home);
        const SpecialKey onwards = c.rightToLeft ? SpecialKey::leftArrow : SpecialKey::rightArrow;
        e.key(onwards, Mods::shift);
        e.key(onwards, Mods::shift);
        e.type("c", Mods::control);
        const std::size_t two = std::min(stops.size() - 1, std::size_t(2));
        EXPECT_EQ(Clipboard::general().string(), c.text.substr(0, stops[two]));
        std::vector<std::pair<double, double>> expected;
        for (const auto& [left, right] : layout.selectionSpans(0, stops[two])) expected.emplace_back(textX + left, textX + right);
        EXPECT_EQ(drawn(e.tree.host).bands, expected);
        e.type("a", Mods::control);
        expected.clear();
        for (const auto& [left, right] : layout.selectionSpans(0, c.text.size())) expected.emplace_back(textX + left, textX + right);
        EXPECT_EQ(drawn(e.tree.host).bands, expected) << "all of it, a band for each run";

        // Backspace at the end and Delete at the start.
        e.key(SpecialKey::end);
        e.key(SpecialKey::deleteBackward);
        EXPECT_EQ(*e.text, c.backspaced);
        e.type("z", Mods::control);
        e.key(SpecialKey::home);
        e.key(SpecialKey::deleteForward);
        EXPECT_EQ(*e.text, c.deleted);
    }
    Clipboard::general().clear();
}

// Text longer than the field keeps the caret in view at either end and while typing, in either
// direction.
TEST(TextEditing, TheCaretStaysInView) {
    for (const std::string word : {"Rain ", "مطر "}) {
        SCOPED_TRACE(word);
        std::string text;
        for (int i = 0; i < 20; ++i) text += word;
        Editor e(text);
        const Rect frame = e.tree.frame("field");
        const auto inView = [&] {
            const Drawn shown = drawn(e.tree.host);
            return !shown.carets.empty() && shown.carets.front() >= frame.x && shown.carets.front() + 1 <= frame.maxX();
        };
        for (const SpecialKey key : {SpecialKey::end, SpecialKey::home, SpecialKey::end}) {
            e.key(key);
            EXPECT_TRUE(inView());
        }
        e.type(word == "Rain " ? "x" : "ب");
        EXPECT_TRUE(inView());
        const Drawn shown = drawn(e.tree.host);
        const double caret = shown.carets.front() - shown.textX;
        EXPECT_NEAR(caret, shown.layout->caretAt(text.size() + (word == "Rain " ? 1 : 2)).strong, 0.01)
            << "the caret after the letter typed";
    }
}

} // namespace
} // namespace tessaly::platform
