#pragma once

#include <functional>
#include <string>

namespace tessaly {

// The small floating panel that shows YouTube's embedded player, 384 × 216 points, in the
// bottom-right corner of the main screen's visible frame. Main thread only.
class YouTubePanel {
public:
    static constexpr double kWidth = 384;
    static constexpr double kHeight = 216;
    static constexpr double kMargin = 24;

    virtual ~YouTubePanel() = default;
    virtual void setTitle(const std::string& title) = 0;
    // Loads a page from its text, with `baseURL` as its address (the player gets an origin).
    virtual void loadPage(const std::string& html, const std::string& baseURL) = 0;
    // An empty page: stops whatever played.
    virtual void loadEmptyPage() = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    // Called when the user is about to close the panel (the panel then hides).
    std::function<void()> onClose;
};

} // namespace tessaly
