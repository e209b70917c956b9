#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Release notes, HTML or plain text, turned into the blocks the update window shows. A block's
// text is one line of inline Markdown (bold, italic, links, backslash escapes); it never holds a
// line feed or another control character and is never empty. Pure text processing in time that
// grows linearly with the text (whatever its markup); any thread.
namespace ReleaseNotes {

// Notes are read up to this many bytes; the rest of longer notes is left out.
inline constexpr std::size_t kMaximumLength = std::size_t{1} << 20;

struct Block {
    enum class Kind { heading, paragraph, item };
    Kind kind = Kind::paragraph;
    std::string text;
    bool operator==(const Block&) const = default;

    static Block heading(std::string text) { return {Kind::heading, std::move(text)}; }
    static Block paragraph(std::string text) { return {Kind::paragraph, std::move(text)}; }
    static Block item(std::string text) { return {Kind::item, std::move(text)}; }
};

// Notes downloaded as a document, with the character-set name and MIME type the download gave.
std::vector<Block> blocks(std::string_view data, const std::optional<std::string>& encoding,
                          const std::optional<std::string>& mimeType);
// Notes already in text form, with the feed item's format name ("plain-text" forces plain reading).
std::vector<Block> blocks(std::string_view text, const std::optional<std::string>& format);

// The notes of release `version` in AppStream metadata (the text of a ".metainfo.xml"): the
// description of that <release> in <releases>, or of the first release when none has that
// version. Empty when there is no such release or it has no description.
std::vector<Block> shipped(std::string_view metainfo, std::string_view version);

// The steps, open for tests.
std::vector<Block> plain(std::string_view text);
std::vector<Block> html(std::string_view text);
std::string inlineText(std::string_view fragment);
std::string decodeEntities(std::string_view text);
std::string escapeMarkdown(std::string_view text);

} // namespace ReleaseNotes

} // namespace tessaly
