#pragma once

#include <optional>
#include <string>

namespace tessaly::platform {

// The pictures a desktop's own background setting names, as URIs: one for its light look and
// one for its dark look.
struct DesktopBackground {
    std::string pictureURI;
    std::string pictureURIDark;
    bool operator==(const DesktopBackground&) const = default;
};

// The desktop's own background setting, for desktops that draw their background themselves and
// cannot have ours stacked behind their windows. Main thread only.
class DesktopBackgroundSetter {
public:
    virtual ~DesktopBackgroundSetter() = default;
    // What the desktop shows now; none when it cannot be read.
    virtual std::optional<DesktopBackground> background() const = 0;
    // False when the desktop did not take it.
    virtual bool setBackground(const DesktopBackground& background) = 0;
};

} // namespace tessaly::platform
