/*
 * Holds the tour's text as one fixed table and finds pages in it by id. A navigator starts with
 * its own copy of the table at index 0, so the order of the rows is the order of the tour. The
 * dock wording is not a second table: it is put into a copy of a page when asked for.
 */
#include "TessalyApp/Onboarding/OnboardingPage.hpp"

namespace tessaly {

// Built on the first call and shared afterwards. The model titles its button by position, first
// and last, so a row added at either end changes which page carries "Take the tour" or "Start
// tessaly".
const std::vector<OnboardingPage>& OnboardingPage::table() {
    using enum Content;
    static const std::vector<OnboardingPage> pages = {
        {welcome, "Welcome to tessaly", "Weather for your desktop.", "Rain on your panel, snow on your windows.",
         "A few choices and it's yours. This takes about a minute."},
        {weather, "Weather", "What should fall?", "It starts on your desktop as you pick.",
         "Amount, wind, lightning and more are in Settings, under Weather."},
        // tessaly does change the desktop picture where the desktop allows it (the lock-screen
        // mirror), so the page promises only what always holds.
        {backdrop, "Backdrop", "Behind your icons.", "A wallpaper, the live sky, or your own.",
         "tessaly shows its own backdrop in front of your desktop picture and takes it away when you switch "
         "it off. Your own picture stays yours."},
        {sound, "Sound", "Hear it too.", "Rain, wind and thunder that follow the weather.",
         "Playlists and volumes are in Settings, under Sound."},
        {permissions, "Permissions", "One thing to allow.", "Everything else works without it.",
         "With access to the window list, rain splashes exactly on the panel and on window title bars. Without "
         "it, tessaly estimates where they are."},
        {ready, "All set", "You're ready.", "Enjoy the weather.",
         "tessaly lives in the panel's tray, under the umbrella. Settings are there too, or press Ctrl+, while "
         "tessaly is in front."},
    };
    return pages;
}

OnboardingPage OnboardingPage::onDesktop(bool dock) const {
    if (!dock) return *this;
    auto page = *this;
    // The texts are localisation keys, so the whole sentence is replaced by another key instead of
    // swapping one word. The match is on the exact text: rewording the welcome row in the table
    // means rewording it here, or the dock version is no longer used.
    if (page.subtitle == "Rain on your panel, snow on your windows.") page.subtitle = "Rain on your dock, snow on your windows.";
    // Only the opening words are compared, but the whole body is replaced.
    if (page.body.starts_with("With access to the window list, rain splashes exactly on the panel"))
        page.body = "With access to the window list, rain splashes exactly on the dock and on window title bars. Without "
                    "it, tessaly estimates where they are.";
    return page;
}

std::string_view caseName(OnboardingPage::Content id) {
    switch (id) {
    case OnboardingPage::Content::welcome: return "welcome";
    case OnboardingPage::Content::weather: return "weather";
    case OnboardingPage::Content::backdrop: return "backdrop";
    case OnboardingPage::Content::sound: return "sound";
    case OnboardingPage::Content::permissions: return "permissions";
    case OnboardingPage::Content::ready: return "ready";
    }
    // Only a value outside the enum gets here.
    return "welcome";
}

void OnboardingNavigator::go(OnboardingPage::Content id) {
    // Searches by id, so callers need not know positions; without a match the index keeps its
    // valid value.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].id == id) {
            index = i;
            return;
        }
    }
}

} // namespace tessaly
