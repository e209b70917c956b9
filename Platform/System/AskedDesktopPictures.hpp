#pragma once

#include "Platform/System/PeerAnswers.hpp"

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
// gives the tool's last answer for the screen (none before the first) and asks again in the
// background once that answer is old: after expire() (the tool's monitor said the picture
// changed), and, where no monitor follows the tool (setFollowed), once it is `life` seconds old.
// An answer that differs from the one before is posted as kDesktopPicturesDidChange on the
// server's application centre, so views that show the picture read it again. Main thread only.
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
    // While `following` says the tool's monitor runs, an answer that names a picture stands until
    // expire(); without a monitor, once it has died, and for an answer without a picture (which a
    // tool that did not answer in time also gives), `life` seconds.
    void setFollowed(std::function<bool()> following);

private:
    struct Reading {
        double time = -1e300;
        bool asking = false;
        bool settled = false; // a picture answered or set
    };
    // The tool's answers (no picture: it names none, or did not answer the first question in
    // time) and when each was asked; shared with the answers on their way, which go nowhere once
    // this object has gone.
    struct Readings {
        PeerAnswers<std::string, std::optional<std::filesystem::path>> answers;
        std::map<std::string, Reading> asked;
    };

    std::weak_ptr<WindowServer> mServer;
    MainLoop* mLoop;
    Ask mAsk;
    double mLife;
    std::function<bool()> mFollowing;
    std::shared_ptr<Readings> mReadings = std::make_shared<Readings>();
};

} // namespace tessaly::platform
