#pragma once

#include "Platform/Graphics/Font.hpp"
#include "Platform/Graphics/Geometry.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

enum class TextAlignment { leading, center, trailing };

// A part of the text set differently from the rest: bytes [start, end) of the UTF-8 text.
struct TextSpan {
    std::size_t start = 0, end = 0;
    std::optional<FontWeight> weight = std::nullopt;
    bool italic = false;
    bool underline = false;
    bool operator==(const TextSpan&) const = default;
};

struct TextOptions {
    Font font;
    double tracking = 0; // extra space between neighbouring characters, user units
    // Lines wrap at word boundaries to fit this width; 0: lines break only at newlines.
    double maxWidth = 0;
    // With maxWidth set: at most this many lines (0: no limit); text beyond them is cut off and
    // the last line ends with an ellipsis. A single line is cut the same way at maxWidth.
    int lineLimit = 0;
    double lineSpacing = 0; // extra space between lines
    TextAlignment alignment = TextAlignment::leading;
    std::vector<TextSpan> spans;
    // Where a single line cut at maxWidth loses its text: at the end, or in the middle.
    bool truncatesMiddle = false;
    bool operator==(const TextOptions&) const = default;
};

// A run of UTF-8 text laid out with our fonts (Pango), and the machine's for characters ours
// lack: one line, or a paragraph wrapped to a width. Sizes are in user units with the origin at
// the top-left of the layout's box, which is maxWidth wide when that is set (alignment places
// lines inside it). Each paragraph takes its direction from its first letter with a direction:
// right-to-left text runs from the right, "leading" is its right edge and "trailing" its left,
// and a line cut short ends in an ellipsis at its logical end (on the left for right-to-left).
// Move-only; each layout belongs to the thread that made it.
class TextLayout {
public:
    // Throws FontError when our fonts are missing.
    TextLayout(std::string_view text, const TextOptions& options);
    ~TextLayout();
    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;

    // The logical size: the advance width of the widest line and the height of all lines.
    Size size() const;
    // The box of the ink actually drawn (may reach beyond the logical box).
    Rect inkBounds() const;
    // Distances from the top to the baselines of the first and the last line.
    double firstBaseline() const;
    double lastBaseline() const;
    int lineCount() const;
    // True when lineLimit cut text off.
    bool isTruncated() const;
    // How many characters no font on the machine has (drawn as boxes).
    int missingGlyphCount() const;
    // The family of the font that draws the character at byte `offset` (empty past the text).
    std::string fontFamilyAt(std::size_t offset) const;

    // Editing one line of text (its first line), as a text field does: offsets are bytes of the
    // UTF-8 text at caret positions (between user-perceived characters), x is in user units from
    // the layout's left edge.
    //
    // Where the caret at `offset` stands: `strong` where text of the paragraph's direction goes
    // in, `weak` where text of the other direction does (the same x unless the direction changes
    // there).
    struct CaretPlace {
        double strong = 0, weak = 0;
    };
    CaretPlace caretAt(std::size_t offset) const;
    // The caret position a click at `x` means: the nearer edge of the character under it.
    std::size_t offsetAt(double x) const;
    // The spans [left, right) of x that show bytes [from, to): one per visual run.
    std::vector<std::pair<double, double>> selectionSpans(std::size_t from, std::size_t to) const;
    // The caret position one step to the left (direction < 0) or right on screen from `offset`,
    // or none at that end of the line.
    std::optional<std::size_t> visualStep(std::size_t offset, int direction) const;
    // Logical steps: the previous and next caret positions, the start of the word at or before
    // `offset` and the end of the word after it (the ends of the text at most).
    std::size_t previousCaretStop(std::size_t offset) const;
    std::size_t nextCaretStop(std::size_t offset) const;
    std::size_t previousWordStart(std::size_t offset) const;
    std::size_t nextWordEnd(std::size_t offset) const;
    // Whether Backspace just before `offset` removes only the last code point of the character
    // (the vowel sign of an Indic syllable) rather than the whole character (a flag, an emoji).
    bool backspaceDeletesCodePoint(std::size_t offset) const;
    // Whether the first paragraph runs right to left.
    bool isRightToLeft() const;

private:
    friend class Canvas;
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
