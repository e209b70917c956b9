/*
 * Draws the welcome tour's pages by walking the page table, light then dark for each entry, and
 * hands every view to SettingsSnapshot::write, which returns the path to collect. names() and
 * render() loop over the same table in the same order and share one file name helper, so the
 * expected list and the written files line up.
 */
#include "TessalyApp/Snapshots/OnboardingSnapshot.hpp"

#include "TessalyApp/Onboarding/OnboardingModel.hpp"
#include "TessalyApp/Onboarding/OnboardingPage.hpp"
#include "TessalyApp/Onboarding/OnboardingView.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Snapshots/SettingsSnapshot.hpp"

namespace tessaly::OnboardingSnapshot {

namespace {

// A page whose case name is `x` gives onboarding-x.png in light and onboarding-x-dark.png in dark.
std::string fileName(OnboardingPage::Content content, bool dark) {
    return "onboarding-" + std::string(caseName(content)) + (dark ? "-dark" : "") + ".png";
}

} // namespace

std::vector<std::string> names() {
    std::vector<std::string> list;
    for (const auto& page : OnboardingPage::table())
        for (const bool dark : {false, true}) list.push_back(fileName(page.id, dark));
    return list;
}

std::vector<std::string> render(const Models& models, const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& page : OnboardingPage::table()) {
        for (const bool dark : {false, true}) {
            models.settings.setDarkAppearance(dark);
            // A new model for each picture, so the page reached for the last one does not carry
            // over.
            auto model = std::make_shared<OnboardingModel>(models.settings, models.wallpaper, models.sound);
            model->go(page.id);
            paths.push_back(SettingsSnapshot::write(
                platform::AnyView(
                    OnboardingView{.model = model,
                                   .library = models.library,
                                   .thumbnails = models.thumbnails,
                                   .welcome = {.host = {.server = models.server}}}),
                folder + "/" + fileName(page.id, dark), dark));
        }
    }
    models.settings.setDarkAppearance(false);
    return paths;
}

} // namespace tessaly::OnboardingSnapshot
