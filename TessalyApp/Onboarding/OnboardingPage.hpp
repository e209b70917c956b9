#pragma once

#include <array>
#include <string>
#include <vector>

namespace tessaly {

// One page of the welcome tour; the four texts are localisation keys.
struct OnboardingPage {
    // The pages in tour order; the case names also name the tour's documentation pictures.
    enum class Content { welcome, weather, backdrop, sound, permissions, ready };

    Content id = Content::welcome;
    std::string eyebrow;
    std::string title;
    std::string subtitle;
    std::string body;
    bool operator==(const OnboardingPage&) const = default;

    // The six pages, in order.
    static const std::vector<OnboardingPage>& table();
    // The page as a desktop with a dock reads it: where the weather lands is called the dock
    // instead of the panel. Unchanged without a dock.
    OnboardingPage onDesktop(bool dock) const;
};

std::string_view caseName(OnboardingPage::Content id);

// Which page of the tour is current. `index` is always a valid position in `pages`.
struct OnboardingNavigator {
    std::vector<OnboardingPage> pages = OnboardingPage::table();
    std::size_t index = 0;
    bool operator==(const OnboardingNavigator&) const = default;

    const OnboardingPage& current() const { return pages[index]; }
    // Makes the first page with that id current; an id not in the table changes nothing.
    void go(OnboardingPage::Content id);
};

} // namespace tessaly
