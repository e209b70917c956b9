#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/ScreenRect.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {
class Canvas;
}

namespace tessaly {

// A stylised Linux desktop for previews: a wallpaper (or a dusk gradient with stars), one sample
// application window and a floating panel along the bottom (called the Dock in the code: the
// weather lands on it as on a dock). It always lays out in a logical space whose width maps to the
// drawing's width (1280 points by default), so the weather simulated over it keeps the same
// proportions at any preview size. Logical points have their origin at the top left, y down.
//
// A preview uses two: one draws the desktop (or only its background) behind the weather, the
// other only the window and the Dock in front of it, following the first through mirror().
// It takes no clicks: whatever hosts it handles the pointer. Main thread only.
class MockDesktopView {
public:
    // What an instance draws: background, window and Dock; the background only; or the window
    // and Dock only, over transparency.
    enum class Part { all, background, foreground };

    // A star's position as fractions of the logical size, and its strength (0...1).
    struct Star {
        float x = 0;
        float y = 0;
        float a = 0;
        bool operator==(const Star&) const = default;
    };

    using Image = std::shared_ptr<const platform::Bitmap>;

    static constexpr Float2 kDefaultLogicalSize{1280, 768};
    static constexpr int kStarCount = 80;

    MockDesktopView();

    Part part() const { return mPart; }
    void setPart(Part part);
    // Opaque unless it draws the foreground only.
    bool isOpaque() const { return mPart != Part::foreground; }

    Float2 logicalSize() const { return mLogicalSize; }
    void setLogicalSize(Float2 size);
    ScreenRect windowRect() const { return mWindowRect; }
    // The sample window in logical points; layout() replaces it unless windowPlaced().
    void setWindowRect(ScreenRect rect);
    ScreenRect dockRect() const { return mDockRect; }
    // True once the user has moved the window: layout then keeps its position.
    bool windowPlaced() const { return mWindowPlaced; }
    void setWindowPlaced(bool placed);

    const Image& wallpaper() const { return mWallpaper; }
    void setWallpaper(Image wallpaper);
    bool showsWindow() const { return mShowsWindow; }
    void setShowsWindow(bool shows);
    bool showsChrome() const { return mShowsChrome; }
    void setShowsChrome(bool shows);
    // Dock items, left to right; a null image is a separator.
    const std::vector<Image>& dockIcons() const { return mDockIcons; }
    void setDockIcons(std::vector<Image> icons);
    const std::vector<Star>& stars() const { return mStars; }

    // Set by every change that alters the picture; the host redraws and clears it.
    bool needsDisplay() const { return mNeedsDisplay; }
    void setNeedsDisplay(bool needs) { mNeedsDisplay = needs; }

    // Places the Dock and, unless the window was placed by the user, the window for a logical
    // desktop of `logicalSize`; then keeps enough of the window on the desktop.
    void layout(Float2 logicalSize);
    // Takes the other view's logical size, window, Dock, flags and Dock items, and keeps the
    // window where the other one has it.
    void mirror(const MockDesktopView& other);

    // The natural Dock width for these items: 48-point icons 6 points apart, 13 points per
    // separator, an 8-point margin at each end; 620 for no items.
    static float dockWidth(const std::vector<Image>& items);

    // Draws into `canvas` a view of `viewSize` (canvas units), scaled from the logical size by
    // its width. A view of no width draws nothing.
    void draw(platform::Canvas& canvas, platform::Size viewSize) const;

    // A whole sample desktop (part `all`) as a picture of `size` pixels, laid out for a
    // logical desktop 1280 points wide; no picture unless both sides exceed 1.
    [[nodiscard]] static std::optional<platform::Bitmap>
    sampleDesktopImage(platform::Size size, Image wallpaper, std::vector<Image> dockIcons,
                       bool showsWindow, bool showsChrome);

private:
    void drawBackground(platform::Canvas& canvas) const;
    void drawWindow(platform::Canvas& canvas) const;
    void drawDock(platform::Canvas& canvas) const;
    void drawPanelPlaceholder(platform::Canvas& canvas, const platform::Rect& frame) const;
    void clampWindow(Float2 logicalSize);

    Part mPart = Part::all;
    Float2 mLogicalSize = kDefaultLogicalSize;
    ScreenRect mWindowRect{160, 200, 440, 270};
    ScreenRect mDockRect{};
    bool mWindowPlaced = false;
    Image mWallpaper;
    bool mShowsWindow = true;
    bool mShowsChrome = true;
    std::vector<Image> mDockIcons;
    std::vector<Star> mStars;
    bool mNeedsDisplay = true;
};

} // namespace tessaly
