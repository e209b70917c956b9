#pragma once

#include <string>
#include <string_view>

namespace tessaly::platform {

// Opens web pages in the user's default browser. Only http and https addresses are opened:
// anything else (files, mail, custom schemes, text with spaces or control characters) is refused
// before any program sees it. Main thread only.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // True when the page was handed to the browser; false, with nothing launched, when the
    // address is refused or the hand-over failed.
    bool open(std::string_view url);

    // A scheme of "http" or "https" in any case, "://", a host, and no blanks or control
    // characters anywhere.
    static bool isOpenable(std::string_view url);

protected:
    // Hands over an address that passed isOpenable().
    virtual bool launch(const std::string& url) = 0;
};

} // namespace tessaly::platform
