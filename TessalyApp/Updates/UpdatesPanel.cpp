/*
 * Draws the update settings as one row of keys and a note, from the updater's state at the time of
 * the build. It observes the updater so that a change there can redraw the row, and presses go
 * back to the updater through a weak pointer. Drawing offscreen ignores the missing feed and the
 * dimming, so a picture shows the usual row.
 */
#include "TessalyApp/Updates/UpdatesPanel.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/AccentKeyStyle.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassKey.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Updates/BuildInfo.hpp"

namespace tessaly {

using namespace platform;

// `updater` must not be null: it is read here without a test.
AnyView UpdatesPanel::body(ViewContext& cx) const {
    cx.observe(*updater);
    const bool offscreen = cx.environment().isOffscreen;
    // A value in `configured` wins, but the build's information is read either way, as the
    // argument of value_or is evaluated first.
    const bool isConfigured = configured.value_or(AppUpdater::isConfigured(BuildInfo::dictionary()));
    const bool checks = updater->automaticallyChecks();
    // The key actions copy this weak pointer, so they don't keep the updater alive, and a press
    // after it has gone does nothing.
    auto weak = std::weak_ptr<AppUpdater>(updater);
    // A latching key over one of the updater's two switches.
    const auto switchKey = [&weak](const char* title, bool isOn, bool (AppUpdater::*get)() const,
                                   void (AppUpdater::*set)(bool)) {
        return AnyView(GlassKey{.title = title,
                                .isOn = isOn,
                                .isSelected = false,
                                .tone = GlassKey::Tone::light,
                                .width = 104,
                                .height = 50,
                                .onPress = [weak, get, set] {
                                    // The switch is read again at the press instead of using the
                                    // drawn `isOn`, so a press flips the current value even if the
                                    // key was drawn earlier.
                                    if (auto strong = weak.lock()) ((*strong).*set)(!((*strong).*get)());
                                }});
    };
    // Downloads depend on checks: with those off the key is disabled, and half faded on screen,
    // but still shows its own stored setting.
    const AnyView download = switchKey("Download", updater->automaticallyDownloads(), &AppUpdater::automaticallyDownloads,
                                       &AppUpdater::setAutomaticallyDownloads)
                                 .disabled(!checks)
                                 .opacity(checks || offscreen ? 1 : 0.5);
    const std::string note = offscreen || isConfigured
                                 ? "tessaly looks for a new version every day and installs it when you say so."
                                 : "This build has no update feed, so it does not look for updates.";
    // "Check now" also follows canCheck() on screen; offscreen it is drawn enabled whatever the
    // updater is doing.
    AnyView row = HStack(VAlign::center, 10,
                         {
                             switchKey("Auto check", checks, &AppUpdater::automaticallyChecks,
                                       &AppUpdater::setAutomaticallyChecks),
                             download,
                             Text(L(note))
                                 .font(Font::system(12))
                                 .foreground(Glass::dim)
                                 .fixedSize(Axes::vertical)
                                 .padding({.leading = 8, .trailing = 8})
                                 .frame(Frame::fillWidth(), Align::leading()),
                             Button(Text(L("Check now")),
                                    [weak] {
                                        if (auto strong = weak.lock()) strong->checkForUpdates();
                                    })
                                 .style(AccentKeyStyle{})
                                 .disabled(!updater->canCheck() && !offscreen),
                         });
    // Without a feed the whole row is disabled at once, whatever each key allows by itself.
    if (!isConfigured && !offscreen) row = row.disabled(true).opacity(0.6);
    return AnyView(GlassSection{.caption = "Updates", .content = row}).fixedSize(Axes::vertical);
}

} // namespace tessaly
