/*
 * Builds the Info page as one column: a card with the app's identity beside a readout, then the
 * updates panel, a row of buttons and, when there is one, a failure message. The off-screen flag
 * is read once and decides three things: sample names replace real ones, the lookup isn't
 * observed, and button presses do nothing. The page keeps no state of its own; later changes reach
 * it through the observed lookup and failure.
 */
#include "TessalyApp/Settings/InfoPage.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/AppLinks.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/Glass/PanelDivider.hpp"
#include "TessalyApp/Glass/ReadoutPanel.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Settings/AppIconView.hpp"
#include "TessalyApp/SettingsModels/AppInfo.hpp"
#include "TessalyApp/Settings/PageNote.hpp"
#include "TessalyApp/Settings/ReadoutRow.hpp"

namespace tessaly {

using namespace platform;

// Chooses between three sources: the sample strings, the lookup's present answer, or a direct
// query. The off-screen case returns first, so it reaches neither AppInfo nor the lookup.
InfoPage::MachineFacts InfoPage::machineFacts(bool offscreen, const GpuNameLookup* gpu) {
    // A picture of the page (drawn off screen, for the documentation) shows a sample machine,
    // not the one it happens to be made on.
    if (offscreen) return {std::string(kSampleSystem), std::string(kSampleGpu)};
    // Read once per process: the system and the GPU do not change while it runs.
    static const std::string system = AppInfo::systemVersion();
    // Unlike the system string, this is asked on each call and not kept in a static: a placeholder
    // stored on the first call would stay after the name became known.
    if (gpu) return {system, gpu->name().value_or("…")};
    return {system, AppInfo::gpuName()};
}

AnyView InfoPage::body(ViewContext& cx) const {
    const bool offscreen = cx.environment().isOffscreen;
    // machineFacts only reads the lookup's present answer, so without this the row could keep its
    // placeholder once the name arrives. The sample name can't change, so off screen there is
    // nothing to watch.
    if (gpu && !offscreen) cx.observe(*gpu);
    const auto [shownSystem, shownGpu] = machineFacts(offscreen, gpu.get());

    const AnyView app = AnyView(GlassSection{
                                    .caption = "App",
                                    .content = HStack(VAlign::center, 16,
                                                      {
                                                          AppIconView{.size = 64},
                                                          VStack(HAlign::leading, 4,
                                                                 {
                                                                     Text(L("tessaly"))
                                                                         .font(Font::system(22, FontWeight::bold))
                                                                         .foreground(Glass::ink),
                                                                     Text(L("Weather for the desktop"))
                                                                         .font(Glass::labelFont)
                                                                         .foreground(Glass::dim),
                                                                 }),
                                                      })})
                            .frame({.width = 340});
    const AnyView version = GlassSection{
        .caption = "Version",
        .content = ReadoutPanel{.tag = std::nullopt,
                                .content = VStack(HAlign::leading, 4,
                                                  {
                                                      ReadoutRow{.label = "Version", .value = AppInfo::version()},
                                                      ReadoutRow{.label = "Build", .value = AppInfo::build()},
                                                      ReadoutRow{.label = "System", .value = shownSystem},
                                                      ReadoutRow{.label = "GPU", .value = shownGpu},
                                                  })}};
    const AnyView card = GlassPanel{.content = HStack(VAlign::top, 0, {app, PanelDivider{}, version}).fixedSize(Axes::vertical)};

    // Observed even while the message is empty, because a failure that comes later has to bring
    // its row onto the page.
    if (failure) cx.observe(*failure);
    const auto style = GlassButtonStyle{.kind = GlassButtonStyle::Kind::secondary, .height = 36, .minWidth = 88};
    std::vector<AnyView> links;
    // The handler owns a copy of the function, so it doesn't depend on this page value still
    // existing. It needs no null test of its own, as the button is made only when the function is
    // set.
    if (whatsNew)
        links.push_back(AnyView(Button(L("What's New"),
                                       [whatsNew = whatsNew, offscreen] {
                                           if (!offscreen) whatsNew();
                                       })
                                    .style(style))
                            .id("What's New"));
    for (const auto& link : AppLinks::info()) {
        // A local copy lets the handler capture the function by value; naming the member inside
        // the lambda would need `this`, which may be gone by the time of the click.
        const auto open = this->open;
        const std::string url = link.url;
        links.push_back(AnyView(Button(L(link.title),
                                       [open, url, offscreen] {
                                           if (!offscreen && open) open(url);
                                       })
                                    .style(style))
                            .help(url)
                            .id(link.title));
    }
    const AnyView updates = updatesPanel ? updatesPanel()
                                         : AnyView(GlassPanel{.content = AnyView(GlassSection{
                                                                  .caption = "Updates",
                                                                  .content = PageNote{
                                                                      "Updates for this build come with your package "
                                                                      "manager or a new download."}})
                                                                  .fixedSize(Axes::vertical)});
    // The buttons are moved out here, so any further one has to be added above.
    std::vector<AnyView> rows = {card, updates, HStack(VAlign::center, 10, std::move(links))};
    // An empty message adds no row, which also avoids an extra 18-point gap at the foot of the
    // page.
    if (failure && !failure->message().empty())
        rows.push_back(Text(failure->message()).font(Font::system(12)).foreground(Glass::dim).fixedSize(Axes::vertical));
    return VStack(HAlign::leading, 18, std::move(rows));
}

} // namespace tessaly
