#include "TessalyApp/Updates/ReleaseNotes.hpp"

#include "Platform/Foundation/RegularExpression.hpp"
#include "Platform/Foundation/TextEncoding.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>

namespace tessaly::ReleaseNotes {

namespace {

using platform::RegularExpression;
using Option = platform::RegularExpressionOption;

const RegularExpression& regex(std::string_view pattern, Option options) {
    // Patterns are constants: compiled once each, for the life of the process.
    static std::map<std::pair<std::string, unsigned>, RegularExpression> cache;
    const auto key = std::make_pair(std::string(pattern), static_cast<unsigned>(options));
    auto found = cache.find(key);
    if (found == cache.end()) found = cache.emplace(key, RegularExpression::make(pattern, options)).first;
    return found->second;
}

const RegularExpression& ci(std::string_view pattern) { return regex(pattern, Option::caseInsensitive); }

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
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
    const auto found = named.find(lowercased(body));
    if (found == named.end()) return std::nullopt;
    return found->second;
}

// Horizontal white space: spaces, tabs and the other Unicode space separators.
std::string_view trimmedHorizontal(std::string_view line) {
    static const auto leading = RegularExpression::make("^[\\t\\p{Zs}]+");
    static const auto trailing = RegularExpression::make("[\\t\\p{Zs}]+$");
    if (auto match = leading.firstMatch(line)) line.remove_prefix(match->range().length);
    if (auto match = trailing.firstMatch(line)) line.remove_suffix(match->range().length);
    return line;
}

std::string trimmedWhitespace(std::string_view text) {
    static const auto edges = RegularExpression::make("^[\\s]+|[\\s]+$");
    return edges.replacingMatches(text, "");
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

} // namespace

std::vector<Block> blocks(std::string_view data, const std::optional<std::string>& encoding,
                          const std::optional<std::string>& mimeType) {
    std::string charset = "UTF-8";
    if (encoding && platform::TextEncoding::isKnown(*encoding)) charset = *encoding;
    auto text = platform::TextEncoding::decode(data, charset);
    if (!text) text = platform::TextEncoding::decodeLatin1(data);
    std::optional<std::string> format;
    if (mimeType && lowercased(*mimeType).starts_with("text/plain")) format = "plain-text";
    return blocks(*text, format);
}

std::vector<Block> blocks(std::string_view text, const std::optional<std::string>& format) {
    if (format && lowercased(*format) == "plain-text") return plain(text);
    if (!regex("<[a-zA-Z][^>]*>", Option::none).isMatch(text)) return plain(text);
    return html(text);
}

std::vector<Block> plain(std::string_view input) {
    std::string text;
    text.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
        text.push_back(input[i]);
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
    std::string text(input);
    for (const auto pattern : {"<!--[\\s\\S]*?-->", "<style[\\s\\S]*?</style>", "<script[\\s\\S]*?</script>",
                               "<head[\\s\\S]*?</head>"})
        text = ci(pattern).replacingMatches(text, "");
    std::vector<Block> result;
    for (const auto& match : ci("<(h[1-6]|p|li)\\b[^>]*>([\\s\\S]*?)</\\1\\s*>").matches(text)) {
        const auto tag = lowercased(match.captures[1].value_or(""));
        auto content = inlineText(match.captures[2].value_or(""));
        if (content.empty()) continue;
        if (tag == "p") result.push_back(Block::paragraph(std::move(content)));
        else if (tag == "li") result.push_back(Block::item(std::move(content)));
        else result.push_back(Block::heading(std::move(content)));
    }
    if (!result.empty()) return result;
    auto whole = inlineText(text);
    if (!whole.empty()) result.push_back(Block::paragraph(std::move(whole)));
    return result;
}

std::string inlineText(std::string_view fragment) {
    auto text = escapeMarkdown(fragment);
    text = ci("<br\\s*/?>").replacingMatches(text, " ");
    text = ci("<(b|strong)\\b[^>]*>\\s*([\\s\\S]*?)\\s*</\\1\\s*>").replacingMatches(text, "**$2**");
    text = ci("<(i|em)\\b[^>]*>\\s*([\\s\\S]*?)\\s*</\\1\\s*>").replacingMatches(text, "*$2*");
    text = ci("<a\\b[^>]*?href\\s*=\\s*[\"']([^\"']+)[\"'][^>]*>([\\s\\S]*?)</a\\s*>").replacingMatches(text, "[$2]($1)");
    text = ci("<[^>]+>").replacingMatches(text, "");
    text = ci("\\s+").replacingMatches(text, " ");
    return trimmedWhitespace(decodeEntities(text));
}

std::string decodeEntities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    std::size_t last = 0;
    for (const auto& match : regex("&(#x[0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);", Option::none).matches(text)) {
        const auto range = match.range();
        out.append(text.substr(last, range.location - last));
        const auto body = match.captures[1].value_or("");
        if (const auto replaced = replacement(body)) out += *replaced;
        else out += match.text();
        last = range.location + range.length;
    }
    out.append(text.substr(last));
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
