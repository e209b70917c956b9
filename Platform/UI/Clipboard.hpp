#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {

// The clipboard of the window server's session: plain text that copy and cut put there and paste
// reads, and the primary selection (the text last selected, pasted by a middle click on X11). The
// in-process clipboard is what the virtual window server uses; a desktop window server installs
// its own (the X11 selections) for as long as it lives. Main thread only.
class Clipboard {
public:
    enum class Selection { clipboard, primary };

    // The installed clipboard, else the in-process one.
    static Clipboard& general();
    // Makes `clipboard` the general one; null goes back to the in-process clipboard. Returns the
    // one it replaces.
    static std::shared_ptr<Clipboard> install(std::shared_ptr<Clipboard> clipboard);

    virtual ~Clipboard() = default;
    virtual void setString(std::string text, Selection selection = Selection::clipboard);
    // The text on the selection; none when it holds none (or its owner does not answer).
    virtual std::optional<std::string> string(Selection selection = Selection::clipboard) const;
    virtual void clear();

private:
    std::optional<std::string> mText;
    std::optional<std::string> mPrimary;
};

} // namespace tessaly::platform
