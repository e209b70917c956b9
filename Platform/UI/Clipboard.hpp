#pragma once

#include <optional>
#include <string>

namespace tessaly::platform {

// The clipboard of the window server's session: plain text that copy and cut put there and paste
// reads. Our virtual window server keeps it in the process. Main thread only.
class Clipboard {
public:
    static Clipboard& general();

    void setString(std::string text) { mText = std::move(text); }
    const std::optional<std::string>& string() const { return mText; }
    void clear() { mText.reset(); }

private:
    std::optional<std::string> mText;
};

} // namespace tessaly::platform
