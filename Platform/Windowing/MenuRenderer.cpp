/*
 * Lays out and paints menus and status items on the CPU. Sizing, hit testing, row lookup and
 * painting of a menu each walk its shown items from the top padding down, adding one row height
 * per item, so a change to the row heights or to which items are shown has to reach all four walks
 * alike. Nothing is cached: each call measures the menu as it stands, so a point is matched
 * against the current items, not against a picture drawn earlier.
 */
#include "Platform/Windowing/MenuRenderer.hpp"

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/TextLayout.hpp"
#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/StatusItem.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tessaly::platform::MenuRenderer {

namespace {

constexpr double kSeparatorHeight = 11;
// The header's value under a local name, so callers that place submenus by the header's padding
// agree with the rows here. It also insets the highlight from the left and right edges.
constexpr double kPadding = kMenuPadding;
constexpr double kMarkColumn = 22;
constexpr double kArrowColumn = 22;
constexpr double kMinimumWidth = 180;
constexpr double kFontSize = 13;

// The text, border and separator colours are partly transparent black or white, so they blend with
// whatever background they are drawn over.
struct Palette {
    Color background, border, text, disabled, separator, highlight, highlightedText;
};

Palette paletteFor(Appearance appearance) {
    if (appearance == Appearance::darkAqua)
        return {Color::rgb8(40, 40, 42), Color::white(0.18f), Color::white(0.92f), Color::white(0.35f),
                Color::white(0.15f), Color::rgb8(30, 100, 210), Color::white(1)};
    return {Color::rgb8(246, 246, 246), Color::black(0.16f), Color::black(0.88f), Color::black(0.3f),
            Color::black(0.1f), Color::rgb8(40, 120, 230), Color::white(1)};
}

// Measuring and drawing share these options; a different font in one of them would make titles
// overrun the width menuSize worked out.
TextOptions textOptions() {
    TextOptions options;
    options.font = Font::system(kFontSize);
    return options;
}

// Hidden items take no row at all. The list holds shared pointers, so the items outlive a change
// to the menu during a walk.
std::vector<std::shared_ptr<MenuItem>> shownItems(const Menu& menu) {
    std::vector<std::shared_ptr<MenuItem>> items;
    for (const auto& item : menu.items())
        if (!item->isHidden()) items.push_back(item);
    return items;
}

std::string upper(const std::string& text) {
    std::string out = text;
    // toupper is undefined for negative values other than EOF, hence the cast for bytes above 127.
    for (auto& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string keyEquivalentText(const std::string& key, std::uint32_t modifiers) {
    // Without a key there is no shortcut to show, whatever the modifiers; callers test for the
    // empty result.
    if (key.empty()) return {};
    // The desktop's own spelling: "Ctrl+,", "Ctrl+Shift+Z".
    std::string text;
    if (modifiers & ModifierFlags::kCommand) text += "Super+";
    if (modifiers & ModifierFlags::kControl) text += "Ctrl+";
    if (modifiers & ModifierFlags::kShift) text += "Shift+";
    if (modifiers & ModifierFlags::kOption) text += "Alt+";
    return text + upper(key);
}

// Padding above and below plus the rows: a title, a separator and a title give 10 + 22 + 11 + 22 =
// 65 points. The width is that of the widest row, but at least kMinimumWidth.
Size menuSize(const Menu& menu) {
    double width = kMinimumWidth;
    double height = 2 * kPadding;
    for (const auto& item : shownItems(menu)) {
        if (item->isSeparatorItem()) {
            height += kSeparatorHeight;
            continue;
        }
        height += kRowHeight;
        double row = kMarkColumn + TextLayout(item->title(), textOptions()).size().width + kArrowColumn;
        const auto key = keyEquivalentText(item->keyEquivalent(), item->keyEquivalentModifierMask());
        // The 24 points keep a gap between the title and its key equivalent, which renderMenu
        // aligns to the right.
        if (!key.empty()) row += 24 + TextLayout(key, textOptions()).size().width;
        // Rounded up to whole points, so the widest title is not cut by a fraction.
        width = std::max(width, std::ceil(row));
    }
    return {width, height};
}

std::shared_ptr<MenuItem> itemAt(const Menu& menu, double y) {
    double top = kPadding;
    for (const auto& item : shownItems(menu)) {
        const double height = item->isSeparatorItem() ? kSeparatorHeight : kRowHeight;
        // Rows include their top and exclude their bottom, so neighbours never both match. With a
        // title, a separator and a title the rows are 5 to 27, 27 to 38 and 38 to 60: 30 gives
        // null and 38 the second title. Disabled items are returned too; callers check isEnabled
        // themselves.
        if (y >= top && y < top + height) return item->isSeparatorItem() ? nullptr : item;
        top += height;
    }
    return nullptr;
}

std::optional<double> rowTop(const Menu& menu, const MenuItem& wanted) {
    double top = kPadding;
    for (const auto& item : shownItems(menu)) {
        // Matched by address, not title, so items with equal titles stay apart. Separators have a
        // top as well.
        if (item.get() == &wanted) return top;
        top += item->isSeparatorItem() ? kSeparatorHeight : kRowHeight;
    }
    return std::nullopt;
}

Bitmap renderMenu(const Menu& menu, double scale, Appearance appearance, const MenuItem* highlighted) {
    const auto size = menuSize(menu);
    // Rounded up so a fractional scale loses no edge: 65 points at 1.5 is 97.5, which becomes 98
    // pixels. From here on the canvas scale lets drawing stay in points.
    Bitmap picture(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)));
    Canvas canvas(picture);
    canvas.scale(scale, scale);
    const auto palette = paletteFor(appearance);
    const Rect bounds{0, 0, size.width, size.height};
    canvas.fillPath(Path::roundedRect(bounds, 6), palette.background);
    canvas.strokePath(Path::roundedRect(bounds.insetBy(0.5, 0.5), 6), palette.border);

    double y = kPadding;
    for (const auto& item : shownItems(menu)) {
        if (item->isSeparatorItem()) {
            // The one-point line sits in the middle of its 11-point row, 5 points from either
            // edge.
            canvas.fillRect({10, y + kSeparatorHeight / 2 - 0.5, size.width - 20, 1}, palette.separator);
            y += kSeparatorHeight;
            continue;
        }
        // A disabled item is never lit, even when the caller passes it as highlighted.
        const bool lit = item.get() == highlighted && item->isEnabled();
        if (lit)
            canvas.fillPath(Path::roundedRect({kPadding, y, size.width - 2 * kPadding, kRowHeight}, 4),
                            palette.highlight);
        const auto ink = lit ? palette.highlightedText : item->isEnabled() ? palette.text : palette.disabled;
        const TextLayout title(item->title(), textOptions());
        // Centres the title in its row: a 16-point-high layout starts 3 points down. The mark,
        // arrow and key reuse this top so the row's texts line up.
        const double top = y + (kRowHeight - title.size().height) / 2;
        if (item->state() != MenuItemState::off) {
            const TextLayout mark(item->state() == MenuItemState::on ? "\u2713" : "\u2013", textOptions());
            canvas.drawText(mark, {7, top}, ink);
        }
        canvas.drawText(title, {kMarkColumn, top}, ink);
        // The arrow and the key equivalent share the right-hand end, so an item with a submenu
        // shows only the arrow.
        if (item->hasSubmenu()) {
            const TextLayout arrow("\u25B8", textOptions());
            canvas.drawText(arrow, {size.width - kArrowColumn + 4, top}, ink);
        } else if (const auto key = keyEquivalentText(item->keyEquivalent(), item->keyEquivalentModifierMask());
                   !key.empty()) {
            const TextLayout keyText(key, textOptions());
            canvas.drawText(keyText, {size.width - 12 - keyText.size().width, top}, ink);
        }
        y += kRowHeight;
    }
    return picture;
}

Bitmap renderStatusItem(const StatusItem& item, double scale, Appearance appearance) {
    const auto frame = item.frame();
    // An item without a frame yet is drawn at 24 points, which also keeps the bitmap from having
    // no pixels.
    const double width = frame.width > 0 ? frame.width : 24;
    const double height = frame.height > 0 ? frame.height : 24;
    Bitmap picture(int(std::ceil(width * scale)), int(std::ceil(height * scale)));
    Canvas canvas(picture);
    canvas.scale(scale, scale);
    const auto palette = paletteFor(appearance);
    canvas.fillRect({0, 0, width, height}, palette.background.withAlpha(0.8f));
    const auto* button = item.button();
    if (!button || !button->image() || button->image()->isEmpty()) return picture;
    const auto& image = *button->image();
    // Image pixels map one to one onto picture pixels: 36 pixels at scale 2 take 18 points and, in
    // a 24-point strip, start 3 points in.
    const double imageWidth = image.width() / scale, imageHeight = image.height() / scale;
    const Rect place{(width - imageWidth) / 2, (height - imageHeight) / 2, imageWidth, imageHeight};
    if (!button->imageIsTemplate()) {
        canvas.drawBitmap(image, place);
        return picture;
    }
    // A template image keeps only its shape, in the menu bar's text colour.
    Bitmap tinted(image.width(), image.height());
    const auto ink = palette.text.toRgba8();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const auto alpha = image.pixel(x, y).a;
            if (alpha == 0) continue;
            // The image's alpha is scaled by the ink's own: 128 with an ink alpha of 200 gives
            // 100. The colour is then premultiplied, as the bitmap's pixels are.
            tinted.setPixel(x, y, premultiplied({ink.r, ink.g, ink.b, std::uint8_t(alpha * ink.a / 255)}));
        }
    canvas.drawBitmap(tinted, place);
    return picture;
}

} // namespace tessaly::platform::MenuRenderer
