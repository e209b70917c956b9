/*
 * Turns packed hex values into the light and dark colours that the views share. Each palette entry
 * goes through dynamicNSColor(), which unpacks both values with hexColor(), and withOpacity()
 * derives fainter variants without touching the shared constants.
 */
#include "TessalyApp/Glass/Glass.hpp"

namespace tessaly {

using namespace platform;

namespace {

// Shifting and masking isolate one byte per channel, which is scaled to 0 to 1: 0x1D1D1F gives red
// 0x1D = 29, and 29 / 255 is about 0.114.
Color hexColor(int value, double opacity) {
    return Color::rgb(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                      float(value & 0xFF) / 255.0f, float(opacity));
}

} // namespace

DynamicColor Glass::dynamicNSColor(int light, int dark, double lightOpacity, double darkOpacity) {
    return DynamicColor{.light = hexColor(light, lightOpacity), .dark = hexColor(dark, darkOpacity)};
}

const DynamicColor Glass::page = Glass::dynamicNSColor(0xF2F3F6, 0x101116, 1, 1);
const DynamicColor Glass::panel = Glass::dynamicNSColor(0xFFFFFF, 0xFFFFFF, 0.62, 0.07);
const DynamicColor Glass::panelEdge = Glass::dynamicNSColor(0x000000, 0xFFFFFF, 0.07, 0.10);
const DynamicColor Glass::highlight = Glass::dynamicNSColor(0xFFFFFF, 0xFFFFFF, 0.90, 0.22);
const DynamicColor Glass::line = Glass::dynamicNSColor(0x000000, 0xFFFFFF, 0.09, 0.10);
const DynamicColor Glass::ink = Glass::dynamicNSColor(0x1D1D1F, 0xF5F5F7, 1, 1);
const DynamicColor Glass::dim = Glass::dynamicNSColor(0x1D1D1F, 0xF5F5F7, 0.56, 0.58);
const DynamicColor Glass::control = Glass::dynamicNSColor(0xFFFFFF, 0xFFFFFF, 0.78, 0.11);
const DynamicColor Glass::controlHover = Glass::dynamicNSColor(0xFFFFFF, 0xFFFFFF, 0.95, 0.17);
const DynamicColor Glass::controlPressed = Glass::dynamicNSColor(0x000000, 0xFFFFFF, 0.08, 0.24);
const DynamicColor Glass::well = Glass::dynamicNSColor(0x000000, 0x000000, 0.06, 0.26);
// This colour and charcoalText swap values between the appearances, so text in one stays readable
// on the other; change them as a pair.
const DynamicColor Glass::charcoal = Glass::dynamicNSColor(0x1D1D1F, 0xFFFFFF, 1, 1);
const DynamicColor Glass::charcoalText = Glass::dynamicNSColor(0xFFFFFF, 0x1D1D1F, 1, 1);
const DynamicColor Glass::previewFrame = Glass::dynamicNSColor(0x000000, 0xFFFFFF, 0.10, 0.14);
const DynamicColor Glass::ledOff = Glass::dynamicNSColor(0x000000, 0xFFFFFF, 0.18, 0.22);

const Color Glass::accent = displayP3ToSRGB({0.9765f, 0.1397f, 0.0f, 1.0f});
const Color Glass::accentTop = displayP3ToSRGB({0.9995f, 0.391f, 0.0f, 1.0f});

// Copies `page`, so it must stay below it: within a source file these constants are initialised in
// the order they are defined.
const DynamicColor Glass::pageNSColor = Glass::page;
const Font Glass::labelFont = Font::system(11.5, FontWeight::semibold);

DynamicColor withOpacity(const DynamicColor& color, double opacity) {
    return {.light = withOpacity(color.light, opacity), .dark = withOpacity(color.dark, opacity)};
}

Color withOpacity(Color color, double opacity) {
    // Multiplies instead of replacing: an opacity of 0.78 at 0.6 becomes 0.468.
    color.a = float(color.a * opacity);
    return color;
}

} // namespace tessaly
