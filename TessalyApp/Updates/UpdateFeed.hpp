#pragma once

#include <cstdint>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// One release in the update feed.
struct UpdateItem {
    struct Enclosure {
        std::string url;           // https
        std::uint64_t length = 0;  // bytes, exactly
        std::string edSignature;   // Base64 Ed25519 signature of the archive's bytes
        bool operator==(const Enclosure&) const = default;
    };

    std::string version;                           // compared dotted-numerically
    std::string displayVersion;                    // shown; the version when the feed gives none
    std::optional<std::string> description;        // inline release notes
    std::optional<std::string> descriptionFormat;  // "html" or "plain-text"
    std::optional<std::string> releaseNotesURL;    // https, downloaded separately
    std::optional<std::string> infoURL;            // the item's link (http or https)
    bool informationOnly = false;
    bool critical = false;
    std::optional<Enclosure> enclosure; // none for an information-only release
    bool operator==(const UpdateItem&) const = default;
};

struct UpdateFeedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The update feed: an RSS 2.0 document whose items carry their version, notes and archive in the
// namespace "urn:tessaly:update":
//
//   <item>
//     <title>tessaly 1.1</title>
//     <t:version>1.1</t:version>  <t:shortVersionString>1.1</t:shortVersionString>
//     <description t:format="html">...</description>  <t:releaseNotesLink>https://...</t:releaseNotesLink>
//     <link>https://...</link>  <t:informationOnly/>  <t:criticalUpdate/>
//     <enclosure url="https://..." length="123" t:edSignature="..."/>
//   </item>
//
// Parsed with libxml2, without network access and without entity expansion.
namespace UpdateFeed {

// Throws UpdateFeedError for a document that is not such a feed, or that offers an archive
// anywhere but on https. Items without a version, items whose notes are not https, and items
// whose archive lacks its length or signature, are left out.
std::vector<UpdateItem> parse(std::string_view xml);

// -1, 0 or 1 as `a` is older than, the same as or newer than `b` ("1.10" is newer than "1.9";
// missing parts count as 0; text after the digits of a part is ignored).
int compareVersions(std::string_view a, std::string_view b);

// The newest item newer than `current` that is not `skipped`; none when there is none.
std::optional<UpdateItem> best(const std::vector<UpdateItem>& items, std::string_view current,
                               const std::optional<std::string>& skipped);

bool isHttps(std::string_view url);

} // namespace UpdateFeed

} // namespace tessaly
