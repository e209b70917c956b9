/*
 * Turns a JSON desktop description into the screens, applications, windows and desktop pictures of
 * a DesktopFixture. parse wraps the document in a JsonDecoder and hands the array entries to the
 * reader for their section; these readers share readRect and readColor for lists of numbers.
 * Missing fields get their defaults here, while a bad value is reported through the decoder of
 * that very value, so the error can name its place. Nothing is kept between calls.
 */
#include "Platform/Windowing/Virtual/DesktopFixture.hpp"

#include "Platform/Foundation/Json.hpp"

#include <cstdio>

namespace tessaly::platform {

namespace {

// The count is checked first, because the indexing after it is unchecked. A size of zero passes
// here, so a caller that needs an area has to test for it, as readScreen does.
Rect readRect(const JsonDecoder& value) {
    const auto numbers = value.value<std::vector<double>>();
    if (numbers.size() != 4) value.fail(DecodingError::Case::dataCorrupted, "a rectangle is [x, y, width, height]");
    if (numbers[2] < 0 || numbers[3] < 0) value.fail(DecodingError::Case::dataCorrupted, "a rectangle has no negative size");
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

Color readColor(const JsonDecoder& value) {
    const auto channels = value.value<std::vector<int>>();
    if (channels.size() != 3 && channels.size() != 4)
        value.fail(DecodingError::Case::dataCorrupted, "a colour is [r, g, b] or [r, g, b, a] in 0...255");
    for (int channel : channels)
        if (channel < 0 || channel > 255) value.fail(DecodingError::Case::dataCorrupted, "a colour channel is 0...255");
    // The fourth channel is scaled to 0...1: [255, 0, 0, 51] gives an alpha of 51 / 255 = 0.2, and
    // a colour of three channels is fully opaque.
    return Color::rgb8(channels[0], channels[1], channels[2], channels.size() == 4 ? float(channels[3]) / 255.f : 1.f);
}

Screen readScreen(const JsonDecoder& entry) {
    Screen screen;
    screen.frame = readRect(entry.field("frame"));
    if (screen.frame.isEmpty()) entry.field("frame").fail(DecodingError::Case::dataCorrupted, "a screen has an area");
    screen.visibleFrame = entry.contains("visibleFrame") ? readRect(entry.field("visibleFrame")) : screen.frame;
    screen.backingScaleFactor = entry.decodeIfPresent<double>("scale").value_or(1);
    // The default of 1 passes this test, so the failing branch is reached only with a "scale" in
    // the entry, and field() has something to point at. The refresh rate below works the same way.
    if (screen.backingScaleFactor <= 0) entry.field("scale").fail(DecodingError::Case::dataCorrupted, "a scale is above 0");
    screen.maximumFramesPerSecond = entry.decodeIfPresent<int>("refreshRate").value_or(60);
    if (screen.maximumFramesPerSecond <= 0)
        entry.field("refreshRate").fail(DecodingError::Case::dataCorrupted, "a refresh rate is above 0");
    screen.displayID = entry.decodeIfPresent<std::uint32_t>("displayID");
    // Needs the display id read just before. With neither a UUID nor an id the text stays empty,
    // and the server then knows the screen by its name.
    screen.uuid = entry.decodeIfPresent<std::string>("uuid").value_or(
        screen.displayID ? displayUUIDForID(*screen.displayID) : std::string());
    screen.localizedName = entry.decodeIfPresent<std::string>("name").value_or("Display");
    screen.isBuiltIn = entry.decodeIfPresent<bool>("builtIn").value_or(false);
    screen.isAsleep = entry.decodeIfPresent<bool>("asleep").value_or(false);
    screen.isOnline = entry.decodeIfPresent<bool>("online").value_or(true);
    if (entry.contains("safeAreaInsets")) {
        const auto insets = entry.field("safeAreaInsets");
        screen.safeAreaInsets = {insets.decodeIfPresent<double>("top").value_or(0),
                                 insets.decodeIfPresent<double>("left").value_or(0),
                                 insets.decodeIfPresent<double>("bottom").value_or(0),
                                 insets.decodeIfPresent<double>("right").value_or(0)};
    }
    return screen;
}

RunningApplication readApplication(const JsonDecoder& entry) {
    RunningApplication app;
    app.processIdentifier = entry.decode<std::int32_t>("pid");
    app.bundleIdentifier = entry.decodeIfPresent<std::string>("bundleIdentifier").value_or("");
    app.localizedName = entry.decodeIfPresent<std::string>("name").value_or("");
    app.isHidden = entry.decodeIfPresent<bool>("hidden").value_or(false);
    app.isActive = entry.decodeIfPresent<bool>("active").value_or(false);
    // The default is one of the accepted words, so the last branch below is reached only when the
    // entry itself holds an unknown one.
    const auto policy = entry.decodeIfPresent<std::string>("activationPolicy").value_or("regular");
    if (policy == "regular") app.activationPolicy = ActivationPolicy::regular;
    else if (policy == "accessory") app.activationPolicy = ActivationPolicy::accessory;
    else if (policy == "prohibited") app.activationPolicy = ActivationPolicy::prohibited;
    else entry.field("activationPolicy").fail(DecodingError::Case::dataCorrupted, "regular, accessory or prohibited");
    return app;
}

// Fields of the window list that the entry lacks stay empty instead of getting a default, so that
// windowList can hand out incomplete entries. Stacking fills the gaps with its own fallbacks.
OtherWindow readWindow(const JsonDecoder& entry) {
    OtherWindow window;
    auto& info = window.info;
    info.number = entry.decodeIfPresent<std::int64_t>("number");
    // Zero is what the server answers for "no window here", so a window must not carry it.
    if (info.number && *info.number <= 0) entry.field("number").fail(DecodingError::Case::dataCorrupted, "a window number is above 0");
    info.ownerPID = entry.decodeIfPresent<std::int32_t>("pid");
    info.ownerName = entry.decodeIfPresent<std::string>("owner");
    info.name = entry.decodeIfPresent<std::string>("title");
    info.layer = entry.decodeIfPresent<std::int32_t>("layer");
    info.alpha = entry.decodeIfPresent<double>("alpha");
    if (entry.contains("bounds")) info.bounds = readRect(entry.field("bounds"));
    info.isOnScreen = entry.decodeIfPresent<bool>("onScreen").value_or(true);
    window.ignoresMouseEvents = entry.decodeIfPresent<bool>("ignoresMouse").value_or(false);
    if (entry.contains("color")) window.color = readColor(entry.field("color"));
    return window;
}

} // namespace

// The id fills the last group as twelve hex digits: id 1 ends in 000000000001. The text has 36
// characters, so it fits the buffer with its terminator.
std::string displayUUIDForID(std::uint32_t displayID) {
    char text[40];
    std::snprintf(text, sizeof text, "5E55A1D0-0000-4000-8000-%012X", displayID);
    return text;
}

DesktopFixture DesktopFixture::parse(const nlohmann::json& document) {
    const JsonDecoder root(document);
    root.keys(); // the document is an object
    DesktopFixture fixture;
    // A section that is present but empty gives an engaged, empty list, which clears what the
    // server had; an absent one stays nullopt and leaves it alone. Each list is built completely
    // before it is stored.
    if (root.contains("screens")) {
        std::vector<Screen> screens;
        for (const auto& entry : root.field("screens").items()) screens.push_back(readScreen(entry));
        fixture.screens = std::move(screens);
    }
    if (root.contains("applications")) {
        std::vector<RunningApplication> apps;
        for (const auto& entry : root.field("applications").items()) apps.push_back(readApplication(entry));
        fixture.applications = std::move(apps);
    }
    if (root.contains("windows")) {
        std::vector<OtherWindow> windows;
        for (const auto& entry : root.field("windows").items()) windows.push_back(readWindow(entry));
        fixture.windows = std::move(windows);
    }
    if (root.contains("desktopPictures"))
        fixture.desktopPictures = root.decode<std::map<std::string, std::string>>("desktopPictures");
    return fixture;
}

} // namespace tessaly::platform
