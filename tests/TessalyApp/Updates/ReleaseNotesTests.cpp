/*
 * Feeds release notes as plain text, HTML, raw bytes with a character set, and AppStream metadata
 * to the reader, and compares the headings, paragraphs and items that come out. Most tests are
 * tables whose row name is printed on failure. The expected block text is light Markdown: bold
 * becomes double asterisks, quoted https links become bracketed ones, and asterisks that were
 * literal in the source carry a backslash.
 */
#include "TessalyApp/Updates/ReleaseNotes.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using ReleaseNotes::Block;
using Blocks = std::vector<Block>;

TEST(ReleaseNotes, ReadsPlainTextAndHtmlIntoBlocks) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> format;
        Blocks blocks;
    };
    // Without a format the reader decides by itself whether the text is HTML, and "1 < 2" has to
    // stay plain. In plain text a blank line ends a block, and a block becomes items only if each
    // of its lines has a marker: "- first\nsecond" is one paragraph that keeps its dash. The last
    // row fixes an order: asterisks are escaped in the source text, not after references are
    // decoded, so "2*3" gains a backslash and the asterisk from &#42; does not.
    const Case cases[] = {
        {"empty", "", {}, {}},
        {"blank lines only", "\n\n  \n\t\n", {}, {}},
        {"CRLF joins lines", "one\r\ntwo", {}, {Block::paragraph("one two")}},
        {"items then a paragraph", "- a\n- b\n\nsay *this*", {},
         {Block::item("a"), Block::item("b"), Block::paragraph("say \\*this\\*")}},
        {"mixed markers", "- first\nsecond", {}, {Block::paragraph("- first second")}},
        {"bullets and stars", "\u2022 dot\n* star", {}, {Block::item("dot"), Block::item("star")}},
        {"a less-than sign is not a tag", "1 < 2", {}, {Block::paragraph("1 < 2")}},
        {"bold without blocks", "<b>Rain</b> falls", {}, {Block::paragraph("**Rain** falls")}},
        {"heading, entity, bold item", "<h2>New</h2><p>Salt &amp; pepper</p><ul><li><b>Rain.</b> On the Dock.</li></ul>",
         {}, {Block::heading("New"), Block::paragraph("Salt & pepper"), Block::item("**Rain.** On the Dock.")}},
        {"capital tags with attributes", "<P CLASS=\"x\">Hi</P><LI id=1>There</LI>", {},
         {Block::paragraph("Hi"), Block::item("There")}},
        {"spaces only and a line break", "<p>   </p><p>a<br/>b</p>", {}, {Block::paragraph("a b")}},
        {"quoted and unquoted links", "<p><a href=\"https://x.test/a\">here</a> and <a href=x>there</a></p>", {},
         {Block::paragraph("[here](https://x.test/a) and there")}},
        {"plain-text format keeps tags", "<p>Hi</p>", std::string("Plain-Text"), {Block::paragraph("<p>Hi</p>")}},
        {"comments, styles and scripts go", "<!-- x --><style>p{}</style><script>1</script><p>kept</p>", {},
         {Block::paragraph("kept")}},
        {"literal asterisks stay literal, referenced ones do not", "<p>2*3 &#42;</p>", {},
         {Block::paragraph("2\\*3 *")}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReleaseNotes::blocks(c.text, c.format), c.blocks) << c.name;
}

TEST(ReleaseNotes, DecodesCharacterReferences) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A reference that names no valid character stays as written: 55296 is 0xD800, a surrogate,
    // and 99999999999 lies beyond the last code point. Names match in capitals too, yet a
    // hexadecimal reference needs a small x. The five control references give five spaces, one
    // each. In "&&amp;" the first ampersand starts nothing and stays, and reading goes on at the
    // second.
    for (const auto& c : {Case{"&#x1F327;", "\U0001F327"}, Case{"&#55296;", "&#55296;"},
                          Case{"&#99999999999;", "&#99999999999;"}, Case{"&AMP;", "&"}, Case{"a&nbsp;b", "a b"},
                          Case{"&bogus;", "&bogus;"}, Case{"&#X41;", "&#X41;"}, Case{"&#65;&mdash;", "A\u2014"},
                          Case{"no amp", "no amp"}, Case{"&#10;&#0;&#x7f;&#x85;&#9;", "     "}, Case{"&&amp;", "&&"},
                          Case{"&#;&#x;&;", "&#;&#x;&;"}})
        EXPECT_EQ(ReleaseNotes::decodeEntities(c.in), c.out) << c.in;
}

// Hostile markup gives blocks of one line without controls, and reading it is one pass: a text
// of any size ends (the benchmark measures the pace).
TEST(ReleaseNotes, HostileMarkupGivesCleanBlocks) {
    struct Case {
        const char* name;
        std::string text;
        Blocks blocks;
    };
    // Rows with a NUL pass their length, since a string made from the bare literal would end at
    // that byte: 3 for the opening tag, 5 for the content and 4 for the closing tag make 12. That
    // literal is split after \x01 because the c would otherwise be read as another hex digit.
    const Case cases[] = {
        {"references to controls", "<p>a&#10;b&#0;c&#x1b;d</p>", {Block::paragraph("a b c d")}},
        {"raw controls", std::string("<p>a\0b\x01" "c</p>", 12), {Block::paragraph("a b c")}},
        {"plain raw controls", std::string("a\0b", 3), {Block::paragraph("a b")}},
        {"unclosed everything", "<p><b><i><a href='x'>text", {Block::paragraph("text")}},
        {"nested paragraphs close at the first end", "<p><p>one</p>two</p>", {Block::paragraph("one")}},
        {"a pre is no paragraph", "<pre>code</pre>", {Block::paragraph("code")}},
        {"an unclosed comment stays text", "<!-- x <p>kept</p>", {Block::paragraph("kept")}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReleaseNotes::blocks(c.text, std::nullopt), c.blocks) << c.name;

    std::string nested;
    while (nested.size() < (std::size_t{4} << 20)) nested += "<p><b><i><a href=\"x\"><li>&#10;";
    // The 4 MiB of unclosed tags has no expected list of blocks; the loop checks only what must
    // hold for each block. The search set is built with length 3 so that NUL is part of it.
    const auto blocks = ReleaseNotes::blocks(nested, std::nullopt);
    for (const auto& block : blocks) {
        EXPECT_FALSE(block.text.empty());
        EXPECT_EQ(block.text.find_first_of(std::string("\n\r\0", 3)), std::string::npos);
    }
    // Beyond the limit the notes are cut, at a character boundary.
    const std::string wide = std::string(ReleaseNotes::kMaximumLength - 1, 'a') + "\u00e9tait";
    // The accented letter takes two bytes in UTF-8, and only the first would fit within
    // kMaximumLength. The whole letter has to go, which leaves kMaximumLength - 1 bytes.
    const auto cut = ReleaseNotes::blocks(wide, std::string("plain-text"));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].text, std::string(ReleaseNotes::kMaximumLength - 1, 'a'));
}

TEST(ReleaseNotes, DocumentsFollowTheirCharacterSetAndType) {
    struct Case {
        const char* name;
        std::string data;
        std::optional<std::string> encoding, mime;
        Blocks blocks;
    };
    // The lone byte E9 is an accented e in Latin-1 but an unfinished sequence in UTF-8, so the
    // same bytes test both the named character set and the fallback. The type is recognised even
    // with a charset parameter behind it.
    const Case cases[] = {
        {"utf-8 by default", "<p>caf\xC3\xA9</p>", {}, {}, {Block::paragraph("caf\u00E9")}},
        {"named latin-1", "<p>caf\xE9</p>", std::string("iso-8859-1"), {}, {Block::paragraph("caf\u00E9")}},
        {"invalid utf-8 falls back to latin-1", "<p>caf\xE9</p>", std::string("utf-8"), {},
         {Block::paragraph("caf\u00E9")}},
        {"unknown charset is utf-8", "<p>ok</p>", std::string("no-such-charset"), {}, {Block::paragraph("ok")}},
        {"text/plain reads plainly", "<p>x</p>", {}, std::string("text/plain; charset=utf-8"),
         {Block::paragraph("<p>x</p>")}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReleaseNotes::blocks(c.data, c.encoding, c.mime), c.blocks) << c.name;
}

// The notes of one release of AppStream metadata: the release of that version, else the first;
// none without a description.
TEST(ReleaseNotes, ShippedNotesComeFromTheReleaseOfTheVersion) {
    // The component's own description comes first, so a search that is not limited to the releases
    // would return "Not this."
    const std::string metainfo = R"(<component><description><p>Not this.</p></description>
  <releases>
    <release version="2.0" date="2027-01-01"><description><p>Two.</p><ul><li>More rain.</li></ul></description></release>
    <release version="1.0" date="2026-01-01"><description><p>One.</p></description></release>
    <release version="0.9" date="2025-01-01"/>
  </releases></component>)";
    using Block = ReleaseNotes::Block;
    EXPECT_EQ(ReleaseNotes::shipped(metainfo, "1.0"), (std::vector<Block>{Block::paragraph("One.")}));
    EXPECT_EQ(ReleaseNotes::shipped(metainfo, "2.0"),
              (std::vector<Block>{Block::paragraph("Two."), Block::item("More rain.")}));
    // No release is 3.0, so the first one listed, 2.0, answers. Version 0.9 does exist but has no
    // description: it gives nothing and does not fall back to the first.
    EXPECT_EQ(ReleaseNotes::shipped(metainfo, "3.0"), ReleaseNotes::shipped(metainfo, "2.0"));
    EXPECT_TRUE(ReleaseNotes::shipped(metainfo, "0.9").empty());
    EXPECT_TRUE(ReleaseNotes::shipped("<component/>", "1.0").empty());
}

} // namespace
} // namespace tessaly
