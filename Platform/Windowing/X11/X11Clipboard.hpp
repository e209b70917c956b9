#pragma once

#include "Platform/Windowing/Clipboard.hpp"

#include <memory>
#include <string>

namespace tessaly::platform {

// The X11 selections as the clipboard: copied text is offered on CLIPBOARD (selected text on
// PRIMARY) to every X client, and paste reads the selection's owner, whichever application that
// is. It keeps a connection and a hidden window of its own, served by a thread, so other clients'
// requests are answered even while the main loop waits; reading a selection another client owns
// waits for its answer for at most a second (UTF8_STRING, else STRING; large texts come in
// increments).
class X11Clipboard final : public Clipboard {
public:
    // Null when the display cannot be opened.
    static std::shared_ptr<X11Clipboard> make(const std::string& displayName);
    struct Impl;
    explicit X11Clipboard(std::unique_ptr<Impl> impl);
    ~X11Clipboard() override;

    void setString(std::string text, Selection selection = Selection::clipboard) override;
    std::optional<std::string> string(Selection selection = Selection::clipboard) const override;
    void clear() override;

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
