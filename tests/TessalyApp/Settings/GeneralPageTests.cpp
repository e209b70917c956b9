// The General page drawn off screen (a documentation picture) shows every row at both window
// sizes: a picture cannot scroll to the ones below.
#include "TessalyApp/Settings/GeneralPage.hpp"
#include "TessalyApp/SettingsModels/AppInfo.hpp"
#include "TessalyApp/Settings/InfoPage.hpp"

#include "Platform/UI/ViewHost.hpp"
#include "tests/TessalyApp/Settings/SettingsPageFixture.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace platform;

TEST(GeneralPage, APictureShowsTheLastRowsAtBothSizes) {
    SettingsPageFixture f;
    const GeneralPage page{
        .settings = &f.settings,
        .confirming = Binding<bool>::constant(false),
        .uninstalling = Binding<bool>::constant(false),
        .displays = {{.id = "main", .name = "Built-in Display", .detail = "2560 × 1600", .frame = {0, 0, 1512, 982},
                      .isBuiltIn = true}},
        .shareUsage = Binding<bool>::constant(true),
        .performance = {.mode = Binding<PerformanceMode>::constant(PerformanceMode::automatic),
                        .pauseOnBattery = Binding<bool>::constant(false),
                        .pauseInLowPowerMode = Binding<bool>::constant(true)},
    };
    for (const auto& size : pageSizes()) {
        ViewHost host(AnyView(page), Environment{.isOffscreen = true}, f.scope.loop());
        host.setSize(size.size);
        host.update();
        const auto tree = host.accessibilityTree();
        for (const char* last : {"Share usage data", "Uninstall…"}) {
            const auto* element = tree.find(last);
            ASSERT_NE(element, nullptr) << size.name << ": " << last;
            EXPECT_LE(element->frame.y + element->frame.height, size.size.height) << size.name << ": " << last;
        }
    }
}

// A picture of the Info page shows a sample machine's system and graphics processor, never the
// machine it is made on; on screen the page shows the real ones.
TEST(InfoPage, APictureShowsASampleMachine) {
    const auto picture = InfoPage::machineFacts(true);
    EXPECT_EQ(picture.system, InfoPage::kSampleSystem);
    EXPECT_EQ(picture.gpu, InfoPage::kSampleGpu);
    const auto screen = InfoPage::machineFacts(false);
    EXPECT_EQ(screen.system, AppInfo::systemVersion());
    EXPECT_EQ(screen.gpu, AppInfo::gpuName());
}

} // namespace
} // namespace tessaly
