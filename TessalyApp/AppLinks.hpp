#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace tessaly {

// The addresses of the product's own pages. They come from the build's information file (set by
// the packaging, like the update feed); a build that sets none has none, and whatever would open
// one is left out.
namespace AppLinks {

inline constexpr std::string_view kWebsite = "websiteURL";
inline constexpr std::string_view kSupport = "supportURL";
inline constexpr std::string_view kPrivacy = "privacyURL";
inline constexpr std::string_view kChangelog = "changelogURL";

struct Link {
    std::string title;
    std::string url;
    bool operator==(const Link&) const = default;
};

// Each address; empty when the build sets none.
const std::string& website();
const std::string& changelog();
const std::string& privacy();
const std::string& support();
// "Website", "Support", "Privacy", in this order, those with an address.
const std::vector<Link>& info();
// The same from an information file's object.
std::vector<Link> info(const nlohmann::json& buildInfo);

// The release notes shipped with this program: the AppStream metadata installed beside its
// resources ("<resources>/../metainfo/app.tessaly.Tessaly.metainfo.xml"), read each call; empty
// text when it cannot be read.
std::string shippedMetainfo();

} // namespace AppLinks

// The last address the desktop's opener could not open, and why: the window that offered the link
// shows it. Main thread only.
class OpenFailure final : public platform::ObservableObject {
public:
    const std::string& message() const { return mMessage.get(); }
    void report(const std::string& url, const std::string& reason);
    void clear() { mMessage = std::string(); }

private:
    platform::Published<std::string> mMessage{*this, std::string()};
};

} // namespace tessaly
