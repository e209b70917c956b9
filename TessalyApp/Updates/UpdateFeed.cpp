/*
 * Turns an RSS update feed into UpdateItem values and picks the one to offer. parse() walks the
 * channel's items and hands each to item(), which fills a value, leaves the item out, or throws
 * and so ends the whole parse. best() takes such a list and compares versions as lists of numbers,
 * not as text. Text from libxml2 is copied into std::string and freed on the spot, so the result
 * does not depend on the document tree. No state is kept between calls.
 */
#include "TessalyApp/Updates/UpdateFeed.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <memory>

namespace tessaly::UpdateFeed {

namespace {

constexpr const char* kNamespace = "urn:tessaly:update";

// Lets a unique_ptr own the tree, so it is freed on each way out of parse(), including a throw
// from item().
struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

// With `ours` false the element must have no namespace at all, so a `version` in another namespace
// matches neither way. The namespace is compared by its URI; the prefix the feed chose does not
// matter.
bool named(const xmlNode* node, const char* name, bool ours) {
    if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, BAD_CAST name) != 0) return false;
    const bool inOurs = node->ns && node->ns->href && xmlStrcmp(node->ns->href, BAD_CAST kNamespace) == 0;
    return ours ? inOurs : !node->ns;
}

// Looks at direct children only and returns the first match; later duplicates are ignored.
const xmlNode* child(const xmlNode* parent, const char* name, bool ours = false) {
    for (auto* node = parent->children; node; node = node->next)
        if (named(node, name, ours)) return node;
    return nullptr;
}

// None means the element is absent; an element without text gives an empty string. Accepting null
// lets callers pass the result of child() straight in.
std::optional<std::string> content(const xmlNode* node) {
    if (!node) return std::nullopt;
    xmlChar* text = xmlNodeGetContent(node);
    if (!text) return std::string();
    std::string value(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return value;
}

std::optional<std::string> attribute(const xmlNode* node, const char* name, bool ours = false) {
    xmlChar* text = ours ? xmlGetNsProp(node, BAD_CAST name, BAD_CAST kNamespace) : xmlGetNoNsProp(node, BAD_CAST name);
    if (!text) return std::nullopt;
    std::string value(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return value;
}

std::string trimmed(std::string text) {
    // Text of nothing but whitespace has no first position and gives an empty string; past that
    // check the search from the end must find something.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// An address from the feed as it may be shown: control characters replaced, cut short.
std::string printableAddress(std::string_view url) {
    constexpr std::size_t kShown = 120;
    std::string out;
    for (const unsigned char c : url.substr(0, kShown)) out.push_back(c < 0x20 || c == 0x7f ? '?' : char(c));
    if (url.size() > kShown) out += "...";
    return "\"" + out + "\"";
}

// None leaves the item out of the list; a throw rejects the whole feed. The checks run in order,
// so an item already dropped for its version or its notes link never reaches the archive check
// that throws.
std::optional<UpdateItem> item(const xmlNode* node) {
    UpdateItem result;
    auto version = content(child(node, "version", true));
    if (!version || trimmed(*version).empty()) return std::nullopt;
    result.version = trimmed(*version);
    const auto display = content(child(node, "shortVersionString", true));
    result.displayVersion = display && !trimmed(*display).empty() ? trimmed(*display) : result.version;
    if (const auto* description = child(node, "description")) {
        result.description = content(description);
        result.descriptionFormat = attribute(description, "format", true);
    }
    if (auto notes = content(child(node, "releaseNotesLink", true))) {
        *notes = trimmed(*notes);
        // A link element that is present but empty fails this test too and drops the item; only an
        // absent one is accepted without notes.
        if (!isHttps(*notes)) return std::nullopt;
        result.releaseNotesURL = *notes;
    }
    if (auto link = content(child(node, "link"))) {
        *link = trimmed(*link);
        if (!link->empty()) result.infoURL = *link;
    }
    result.informationOnly = child(node, "informationOnly", true) != nullptr;
    result.critical = child(node, "criticalUpdate", true) != nullptr;
    if (const auto* enclosure = child(node, "enclosure")) {
        UpdateItem::Enclosure archive;
        archive.url = trimmed(attribute(enclosure, "url").value_or(""));
        const auto length = trimmed(attribute(enclosure, "length").value_or(""));
        // Failure is judged below from `error` and `end`: "123" is read to its end, while "123
        // bytes" stops early and an empty text reads no number, so both make the archive unusable.
        const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), archive.length);
        archive.edSignature = trimmed(attribute(enclosure, "edSignature", true).value_or(""));
        // An archive anywhere but on https is the feed's fault, said as such: leaving the item out
        // would tell the user they have the newest version.
        if (!isHttps(archive.url))
            throw UpdateFeedError("The update feed offers an archive that is not on https: " +
                                  printableAddress(archive.url) + ".");
        const bool usable = error == std::errc() && end == length.data() + length.size() && archive.length > 0 &&
                            !archive.edSignature.empty();
        if (!usable) return std::nullopt;
        result.enclosure = archive;
    }
    // Without an archive there is nothing to install, whatever the feed's own informationOnly
    // element said.
    if (!result.enclosure) result.informationOnly = true;
    return result;
}

// from_chars leaves `value` alone when it fails, so a part without leading digits, or too large
// for 64 bits, counts as 0; "3b2" gives 3.
std::uint64_t part(std::string_view text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::vector<std::uint64_t> parts(std::string_view version) {
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    // The `<=` lets the empty part after a trailing dot count: "1." gives 1 and 0, and an empty
    // version gives a single 0.
    while (start <= version.size()) {
        const auto dot = version.find('.', start);
        numbers.push_back(part(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return numbers;
}

} // namespace

// Expects trimmed text, as a space or control character anywhere fails it. The scheme matches in
// any letter case, and a host must follow: one of "/?#" right after the scheme is refused.
bool isHttps(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    for (const unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return url.find_first_of("/?#", scheme.size()) != scheme.size();
}

std::vector<UpdateItem> parse(std::string_view xml) {
    // No network, no entity substitution, no DTD loading: the feed is outside input.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // Entity substitution and DTD loading are off because their libxml2 flags are not set; adding
    // XML_PARSE_NOENT would turn substitution on. The nodes used below belong to this document,
    // which has to outlive the loop.
    std::unique_ptr<xmlDoc, DocumentFree> document(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "feed.xml", nullptr, options));
    if (!document) throw UpdateFeedError("The update feed could not be read.");
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root || !named(root, "rss", false)) throw UpdateFeedError("The update feed is not an RSS feed.");
    const xmlNode* channel = child(root, "channel");
    if (!channel) throw UpdateFeedError("The update feed has no channel.");
    std::vector<UpdateItem> items;
    for (auto* node = channel->children; node; node = node->next)
        if (named(node, "item", false))
            if (auto found = item(node)) items.push_back(std::move(*found));
    return items;
}

int compareVersions(std::string_view a, std::string_view b) {
    const auto left = parts(a);
    const auto right = parts(b);
    // Runs to the longer list, with 0 for missing parts: "1.2" equals "1.2.0", and "1.10" beats
    // "1.9" at the second part.
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const auto x = i < left.size() ? left[i] : 0;
        const auto y = i < right.size() ? right[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateItem> best(const std::vector<UpdateItem>& items, std::string_view current,
                               const std::optional<std::string>& skipped) {
    std::optional<UpdateItem> found;
    for (const auto& candidate : items) {
        if (compareVersions(candidate.version, current) <= 0) continue;
        // The skipped version is matched as exact text, so skipping "1.2" does not hide "1.2.0".
        if (skipped && *skipped == candidate.version) continue;
        // Strictly newer, so of two items with equal versions the one earlier in the feed is kept.
        if (!found || compareVersions(candidate.version, found->version) > 0) found = candidate;
    }
    return found;
}

} // namespace tessaly::UpdateFeed
