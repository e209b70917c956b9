#include "TessalyApp/Updates/ReleaseNotes.hpp"

#include "Platform/Foundation/TextEncoding.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>

namespace tessaly::ReleaseNotes {

namespace {

// Every step below is one pass from left to right (no regular expressions, no backtracking), so
// the time grows with the length of the notes only, whatever their markup.

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[at + i]) != prefix[i]) return false;
    return true;
}

// The next place at or after `from` where `accepts` holds, for `from` that only grows: each
// answer is kept, so the text is searched once in all, not once per question.
class ForwardSearch {
public:
    ForwardSearch(std::string_view text, std::function<bool(std::size_t)> accepts)
        : mText(text), mAccepts(std::move(accepts)) {}
    std::size_t next(std::size_t from) {
        // The last search began at or before `from` and found nothing, or found a place at or
        // after it: that answer holds for `from` too.
        if (mSearched && from >= mSearchedFrom && (mFound == std::string_view::npos || mFound >= from))
            return mFound;
        mSearched = true;
        mSearchedFrom = from;
        for (std::size_t at = from; at < mText.size(); ++at)
            if (mAccepts(at)) return mFound = at;
        return mFound = std::string_view::npos;
    }

private:
    std::string_view mText;
    std::function<bool(std::size_t)> mAccepts;
    bool mSearched = false;
    std::size_t mSearchedFrom = 0;
    std::size_t mFound = std::string_view::npos;
};

ForwardSearch searchFor(std::string_view text, std::string_view needle) {
    return ForwardSearch(text, [text, needle = std::string(needle)](std::size_t at) {
        return startsWithIgnoringCase(text, at, needle);
    });
}

// "</name" then white space and ">"; the length of that closing tag, or 0.
std::size_t closingTagLength(std::string_view text, std::size_t at, std::string_view name) {
    if (!startsWithIgnoringCase(text, at, "</") || !startsWithIgnoringCase(text, at + 2, name)) return 0;
    std::size_t end = at + 2 + name.size();
    while (end < text.size() && isSpace(text[end])) ++end;
    return end < text.size() && text[end] == '>' ? end + 1 - at : 0;
}

// An element `<name ...>content</name>` found by ElementScanner.
struct Element {
    std::size_t start = 0;        // of "<"
    std::size_t contentStart = 0; // after the opening tag's ">"
    std::size_t contentEnd = 0;   // at the closing tag
    std::size_t end = 0;          // after the closing tag
    std::size_t name = 0;         // index into the names
};

// Finds, left to right and without overlap, elements with one of `names` (any case, a whole
// name: "p" is not "pre"), each ending at the first closing tag of its own name.
class ElementScanner {
public:
    ElementScanner(std::string_view text, std::vector<std::string> names) : mText(text), mNames(std::move(names)) {
        for (const auto& name : mNames)
            mCloses.emplace_back(mText, [text, name](std::size_t at) { return closingTagLength(text, at, name) > 0; });
    }

    std::optional<Element> next(std::size_t from) {
        for (std::size_t at = mText.find('<', from); at != std::string_view::npos; at = mText.find('<', at + 1)) {
            for (std::size_t index = 0; index < mNames.size(); ++index) {
                const auto& name = mNames[index];
                if (!startsWithIgnoringCase(mText, at + 1, name)) continue;
                const std::size_t after = at + 1 + name.size();
                if (after < mText.size() && isWordCharacter(mText[after])) continue;
                const auto tagEnd = mTagEnds.next(after);
                if (tagEnd == std::string_view::npos) return std::nullopt; // no ">" left at all
                const auto close = mCloses[index].next(tagEnd + 1);
                if (close == std::string_view::npos) continue;
                return Element{at, tagEnd + 1, close, close + closingTagLength(mText, close, name), index};
            }
        }
        return std::nullopt;
    }

private:
    std::string_view mText;
    std::vector<std::string> mNames;
    std::vector<ForwardSearch> mCloses;
    ForwardSearch mTagEnds{mText, [this](std::size_t at) { return mText[at] == '>'; }};
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Replaces each element of `names` by `open` + its trimmed content + `close`.
std::string wrapElements(std::string_view text, std::vector<std::string> names, std::string_view open,
                         std::string_view close) {
    ElementScanner scanner(text, std::move(names));
    std::string out;
    std::size_t done = 0;
    while (auto element = scanner.next(done)) {
        out.append(text.substr(done, element->start - done));
        out.append(open);
        out.append(trimmed(text.substr(element->contentStart, element->contentEnd - element->contentStart)));
        out.append(close);
        done = element->end;
    }
    out.append(text.substr(done));
    return out;
}

// Drops whole elements (comments, styles, scripts, the head) with what they hold; an element
// without its end stays as it is.
std::string withoutHiddenParts(std::string_view text) {
    struct Hidden {
        std::string open, close;
    };
    const Hidden hidden[] = {{"<!--", "-->"}, {"<style", "</style>"}, {"<script", "</script>"}, {"<head", "</head>"}};
    std::vector<ForwardSearch> closes;
    for (const auto& part : hidden) closes.push_back(searchFor(text, part.close));
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at < done) continue;
        for (std::size_t index = 0; index < std::size(hidden); ++index) {
            const auto& part = hidden[index];
            if (!startsWithIgnoringCase(text, at, part.open)) continue;
            const auto close = closes[index].next(at + part.open.size());
            if (close == std::string_view::npos) continue;
            out.append(text.substr(done, at - done));
            done = close + part.close.size();
            at = done - 1;
            break;
        }
    }
    out.append(text.substr(done));
    return out;
}

// `<br>`, `<br/>` and `<br />` become a space.
std::string lineBreaksAsSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '<' && startsWithIgnoringCase(text, at + 1, "br")) {
            std::size_t end = at + 3;
            while (end < text.size() && isSpace(text[end])) ++end;
            if (end < text.size() && text[end] == '/') ++end;
            if (end < text.size() && text[end] == '>') {
                out.push_back(' ');
                at = end;
                continue;
            }
        }
        out.push_back(text[at]);
    }
    return out;
}

// `<a ... href="address" ...>text</a>` becomes the Markdown link [text](address).
std::string linksAsMarkdown(std::string_view text) {
    // An href whose value is quoted and not empty: where the value starts and ends.
    const auto hrefValue = [text](std::size_t at) -> std::optional<std::pair<std::size_t, std::size_t>> {
        if (!startsWithIgnoringCase(text, at, "href")) return std::nullopt;
        std::size_t i = at + 4;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') return std::nullopt;
        ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
        const auto valueStart = i + 1;
        const auto valueEnd = text.find_first_of("\"'", valueStart);
        if (valueEnd == std::string_view::npos || valueEnd == valueStart) return std::nullopt;
        return std::pair{valueStart, valueEnd};
    };
    ForwardSearch hrefs(text, [&](std::size_t at) { return hrefValue(at).has_value(); });
    ForwardSearch tagEnds(text, [text](std::size_t at) { return text[at] == '>'; });
    ForwardSearch valueTagEnds(text, [text](std::size_t at) { return text[at] == '>'; });
    ForwardSearch closes(text, [text](std::size_t at) { return closingTagLength(text, at, "a") > 0; });
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at < done || !startsWithIgnoringCase(text, at + 1, "a")) continue;
        if (at + 2 < text.size() && isWordCharacter(text[at + 2])) continue;
        // The href must come before the opening tag's first ">".
        const auto firstEnd = tagEnds.next(at + 2);
        const auto href = hrefs.next(at + 2);
        if (href == std::string_view::npos || firstEnd == std::string_view::npos || href > firstEnd) continue;
        const auto [valueStart, valueEnd] = *hrefValue(href);
        const auto tagEnd = valueTagEnds.next(valueEnd + 1);
        if (tagEnd == std::string_view::npos) continue;
        const auto close = closes.next(tagEnd + 1);
        if (close == std::string_view::npos) continue;
        out.append(text.substr(done, at - done));
        out += "[";
        out.append(text.substr(tagEnd + 1, close - tagEnd - 1));
        out += "](";
        out.append(text.substr(valueStart, valueEnd - valueStart));
        out += ")";
        done = close + closingTagLength(text, close, "a");
        at = done - 1;
    }
    out.append(text.substr(done));
    return out;
}

// Removes every other tag: "<" up to the next ">" with something between.
std::string withoutTags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t nextEnd = text.find('>');
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '<') {
            if (nextEnd != std::string_view::npos && nextEnd <= at) nextEnd = text.find('>', at + 1);
            if (nextEnd != std::string_view::npos && nextEnd > at + 1) {
                at = nextEnd;
                continue;
            }
        }
        out.push_back(text[at]);
    }
    return out;
}

// Runs of white space (and any other control character) become one space; the ends go.
std::string collapsedSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == ' ') {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !out.empty()) out.push_back(' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

std::optional<std::string> replacement(std::string_view body) {
    if (body.starts_with("#")) {
        const bool hex = body.starts_with("#x");
        const auto digits = body.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        // A block holds no line feed, NUL or other control character: a reference to one is a
        // space.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return std::string(" ");
        std::string out;
        appendUtf8(out, code);
        return out;
    }
    static const std::map<std::string, std::string, std::less<>> named = {
        {"amp", "&"},           {"lt", "<"},        {"gt", ">"},        {"quot", "\""},
        {"apos", "'"},          {"nbsp", " "},      {"mdash", "\u2014"}, {"ndash", "\u2013"},
        {"hellip", "\u2026"},   {"rsquo", "\u2019"}, {"lsquo", "\u2018"}, {"rdquo", "\u201D"},
        {"ldquo", "\u201C"},
    };
    if (body.size() > 8) return std::nullopt;
    const auto found = named.find(lowercased(body));
    if (found == named.end()) return std::nullopt;
    return found->second;
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The length of a Unicode space separator (or tab) at `at`, in bytes; 0 for anything else.
std::size_t horizontalSpaceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    if (byte(0) == ' ' || byte(0) == '\t') return 1;
    if (byte(0) == 0xC2 && byte(1) == 0xA0) return 2;                                    // U+00A0
    if (byte(0) == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;                 // U+1680
    if (byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) <= 0x8A || byte(2) == 0xAF)) return byte(2) >= 0x80 ? 3 : 0;
    if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;                 // U+205F
    if (byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;                 // U+3000
    return 0;
}

// Horizontal white space: spaces, tabs and the other Unicode space separators.
std::string_view trimmedHorizontal(std::string_view line) {
    while (const auto length = horizontalSpaceLength(line, 0)) line.remove_prefix(length);
    // From the end: find the last character that is not such a space, reading forwards.
    std::size_t lastEnd = 0;
    for (std::size_t at = 0; at < line.size();) {
        if (const auto length = horizontalSpaceLength(line, at)) {
            at += length;
        } else {
            ++at;
            lastEnd = at;
        }
    }
    return line.substr(0, lastEnd);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// The notes shown are at most this long; the rest of a longer text is left out, cut at a
// character boundary.
std::string_view capped(std::string_view text) {
    if (text.size() <= kMaximumLength) return text;
    std::size_t end = kMaximumLength;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

} // namespace

std::vector<Block> blocks(std::string_view data, const std::optional<std::string>& encoding,
                          const std::optional<std::string>& mimeType) {
    std::string charset = "UTF-8";
    if (encoding && platform::TextEncoding::isKnown(*encoding)) charset = *encoding;
    // Decoded from a bounded piece (four bytes a character at most); cut to the limit after.
    data = data.substr(0, std::min(data.size(), 4 * kMaximumLength));
    auto text = platform::TextEncoding::decode(data, charset);
    if (!text) text = platform::TextEncoding::decodeLatin1(data);
    std::optional<std::string> format;
    if (mimeType && lowercased(*mimeType).starts_with("text/plain")) format = "plain-text";
    return blocks(*text, format);
}

std::vector<Block> blocks(std::string_view text, const std::optional<std::string>& format) {
    text = capped(text);
    if (format && lowercased(*format) == "plain-text") return plain(text);
    // HTML when some "<" and a letter is closed by a ">" later on.
    bool tagged = false;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at + 1 >= text.size() || !isLetter(text[at + 1])) continue;
        // Whether or not a ">" follows the first such "<", the answer is the same for every later one.
        tagged = text.find('>', at + 2) != std::string_view::npos;
        break;
    }
    return tagged ? html(text) : plain(text);
}

std::vector<Block> plain(std::string_view input) {
    std::string text;
    text.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
        const auto byte = static_cast<unsigned char>(input[i]);
        // Other control characters (tabs and NUL among them) are shown as spaces.
        text.push_back(input[i] != '\n' && (byte < 0x20 || byte == 0x7f) ? ' ' : input[i]);
    }
    std::vector<Block> result;
    for (const auto chunk : split(text, "\n\n")) {
        std::vector<std::string_view> lines;
        for (const auto raw : split(chunk, "\n")) {
            const auto line = trimmedHorizontal(raw);
            if (!line.empty()) lines.push_back(line);
        }
        if (lines.empty()) continue;
        const bool list = std::all_of(lines.begin(), lines.end(), [](std::string_view line) {
            return line.starts_with("- ") || line.starts_with("* ") || line.starts_with("\u2022 ");
        });
        if (list) {
            for (const auto line : lines) {
                // The bullet sign takes three bytes in UTF-8; the marker is one character and a space.
                const std::size_t marker = line.starts_with("\u2022 ") ? 4 : 2;
                const auto rest = line.substr(marker);
                if (!rest.empty()) result.push_back(Block::item(escapeMarkdown(rest)));
            }
            continue;
        }
        std::string joined;
        for (const auto line : lines) {
            if (!joined.empty()) joined += ' ';
            joined += line;
        }
        result.push_back(Block::paragraph(escapeMarkdown(joined)));
    }
    return result;
}

std::vector<Block> html(std::string_view input) {
    const std::string text = withoutHiddenParts(input);
    std::vector<Block> result;
    ElementScanner scanner(text, {"h1", "h2", "h3", "h4", "h5", "h6", "p", "li"});
    std::size_t done = 0;
    while (auto element = scanner.next(done)) {
        done = element->end;
        auto content = inlineText(std::string_view(text).substr(element->contentStart,
                                                                element->contentEnd - element->contentStart));
        if (content.empty()) continue;
        if (element->name == 6) result.push_back(Block::paragraph(std::move(content)));
        else if (element->name == 7) result.push_back(Block::item(std::move(content)));
        else result.push_back(Block::heading(std::move(content)));
    }
    if (!result.empty()) return result;
    auto whole = inlineText(text);
    if (!whole.empty()) result.push_back(Block::paragraph(std::move(whole)));
    return result;
}

std::string inlineText(std::string_view fragment) {
    auto text = escapeMarkdown(fragment);
    text = lineBreaksAsSpaces(text);
    text = wrapElements(text, {"b", "strong"}, "**", "**");
    text = wrapElements(text, {"i", "em"}, "*", "*");
    text = linksAsMarkdown(text);
    text = withoutTags(text);
    return collapsedSpace(decodeEntities(collapsedSpace(text)));
}

std::string decodeEntities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
        // "&#x" hex digits, "&#" digits or "&" letters, then ";".
        std::size_t end = at + 1;
        if (end < text.size() && text[end] == '#') {
            ++end;
            const bool hex = end < text.size() && text[end] == 'x';
            if (hex) ++end;
            const auto digitsStart = end;
            while (end < text.size() && (hex ? isHexDigit(text[end]) : isDigit(text[end]))) ++end;
            if (end == digitsStart) continue;
        } else {
            const auto lettersStart = end;
            while (end < text.size() && isLetter(text[end])) ++end;
            if (end == lettersStart) continue;
        }
        if (end >= text.size() || text[end] != ';') continue;
        const auto body = text.substr(at + 1, end - at - 1);
        const auto replaced = replacement(body);
        if (!replaced) continue;
        out.append(text.substr(done, at - done));
        out += *replaced;
        done = end + 1;
        at = end;
    }
    out.append(text.substr(done));
    return out;
}

std::string escapeMarkdown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '*' || c == '`' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}


std::vector<Block> shipped(std::string_view metainfo, std::string_view version) {
    const auto open = metainfo.find("<releases>");
    const auto close = metainfo.find("</releases>");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
    const std::string_view releases = metainfo.substr(open, close - open);
    // Each <release ...> element: its start tag and, unless it closes itself, its body.
    std::optional<std::string_view> first, chosen;
    for (std::size_t at = releases.find("<release "); at != std::string_view::npos;
         at = releases.find("<release ", at + 1)) {
        const auto tagEnd = releases.find('>', at);
        if (tagEnd == std::string_view::npos) break;
        const std::string_view tag = releases.substr(at, tagEnd + 1 - at);
        std::string_view body;
        if (!tag.ends_with("/>")) {
            const auto end = releases.find("</release>", tagEnd);
            body = releases.substr(tagEnd + 1, (end == std::string_view::npos ? releases.size() : end) - tagEnd - 1);
        }
        if (!first) first = body;
        const std::string wanted = "version=\"" + std::string(version) + "\"";
        if (!version.empty() && tag.find(wanted) != std::string_view::npos) {
            chosen = body;
            break;
        }
    }
    const std::string_view body = chosen ? *chosen : first.value_or(std::string_view{});
    const auto start = body.find("<description>");
    const auto end = body.find("</description>");
    if (start == std::string_view::npos || end == std::string_view::npos || end < start) return {};
    return html(body.substr(start + 13, end - start - 13));
}

} // namespace tessaly::ReleaseNotes
