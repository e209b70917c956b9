#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {

class MainLoop;
class WindowServer;

// Desktop pictures read from a desktop's settings tool without ever waiting for it: a reading
// gives the tool's last answer for the screen (none before the first) and, once that answer is
// `life` seconds old, asks again in the background. An answer that differs from the one before
// is posted as kDesktopPicturesDidChange on the server's application centre, so views that show
// the picture read it again. Main thread only.
class AskedDesktopPictures {
public:
    // Asks the tool for a screen's picture; `done` is called on the loop, no value where the tool
    // does not say (in time).
    using Ask = std::function<void(const std::string& screenKey,
                                   std::function<void(std::optional<std::filesystem::path>)> done)>;

    AskedDesktopPictures(std::shared_ptr<WindowServer> server, Ask ask, double life = 2);

    // The last answer for the screen, asking again when it is old.
    std::optional<std::filesystem::path> picture(const std::string& screenKey);
    // Whether the tool has answered for the screen.
    bool hasAnswer(const std::string& screenKey) const;
    // The desktop was just set to `picture`: that is the answer until the tool says otherwise (an
    // answer to a question asked before this is dropped).
    void setKnown(const std::string& screenKey, const std::filesystem::path& picture);
    // The desktop said its picture changed: every answer is old.
    void expire();

private:
    struct Reading {
        double time = -1e300;
        bool asking = false;
        bool answered = false;
        std::optional<std::filesystem::path> picture;
        unsigned known = 0; // pictures set so far: an answer asked for before one is old
    };
    using Readings = std::map<std::string, Reading>;

    std::weak_ptr<WindowServer> mServer;
    MainLoop* mLoop;
    Ask mAsk;
    double mLife;
    // Shared with the answers on their way, which go nowhere once this object has gone.
    std::shared_ptr<Readings> mReadings = std::make_shared<Readings>();
};

} // namespace tessaly::platform
