/*
 * Covers how a key's label is fitted to its cap, and how keys, the toggle and the appearance
 * switch flip a bound value. The fitting tests call KeyLabelFit directly and compare against
 * widths it measures itself, so they don't depend on fixed font widths. The control tests click a
 * hosted view, then check the stored value, the haptics and what the accessibility tree reports.
 */
#include "TessalyApp/Glass/AppearanceSwitch.hpp"
#include "TessalyApp/Glass/GlassKey.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/Glass/KeyLabelFit.hpp"

#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"

namespace tessaly {
namespace {

using namespace platform;

// A value with a binding to it. The binding's functions share ownership of the value, so they may
// outlive the Box. Writing changes just the stored value and tells no host, which is why tests set
// the root again before they read the new state from the tree.
template <class T>
struct Box {
    std::shared_ptr<T> value;
    explicit Box(T initial) : value(std::make_shared<T>(initial)) {}
    Binding<T> binding() const {
        auto v = value;
        return Binding<T>([v] { return *v; }, [v](const T& x) { *v = x; });
    }
};

TEST(KeyLabelFit, ChoosesSizeAndLines) {
    EXPECT_EQ(KeyLabelFit::fit("", 80, 40), (KeyLabelFit::Fit{12, 1}));
    EXPECT_EQ(KeyLabelFit::fit("Rain", 80, 40), (KeyLabelFit::Fit{12, 1}));
    // A single long word is never split: it goes down to the smallest size on one line.
    EXPECT_EQ(KeyLabelFit::fit("Supercalifragilistic", 40, 40).lines, 1);
    EXPECT_EQ(KeyLabelFit::fit("Supercalifragilistic", 40, 40).size, 8.5);
    // Two words too wide for one line wrap when the cap is tall enough, never when it is low.
    const double width = KeyLabelFit::measure("Thunderstorm", 12);
    ASSERT_GT(KeyLabelFit::measure("Heavy Thunderstorm", 10), width);
    EXPECT_EQ(KeyLabelFit::fit("Heavy Thunderstorm", width, 40), (KeyLabelFit::Fit{12, 2}));
    EXPECT_EQ(KeyLabelFit::fit("Heavy Thunderstorm", width, 12).lines, 1);
    // Spaces at the ends do not count.
    EXPECT_EQ(KeyLabelFit::measure("  Rain  ", 12), KeyLabelFit::measure("Rain", 12));
}

TEST(KeyLabelFit, CutsPiecesAtSpacesAndHyphens) {
    // A separator stays at the end of the piece before it, so the pieces joined together give the
    // label back.
    EXPECT_EQ(KeyLabelFit::pieces("Light rain"), (std::vector<std::string>{"Light ", "rain"}));
    EXPECT_EQ(KeyLabelFit::pieces("Snow-storm"), (std::vector<std::string>{"Snow-", "storm"}));
    // C2 AD is the soft hyphen in UTF-8. A hex escape runs on over any hex digits after it, so the
    // letter that follows must not be one of a to f.
    EXPECT_EQ(KeyLabelFit::pieces("Gewitter\xC2\xADsturm"), (std::vector<std::string>{"Gewitter\xC2\xAD", "sturm"}));
    // A soft hyphen never counts towards a width; a first line ending at one shows a hyphen.
    EXPECT_EQ(KeyLabelFit::measure("Gewitter\xC2\xADsturm", 12), KeyLabelFit::measure("Gewittersturm", 12));
    // Measured with a visible hyphen, as the first line would be drawn: that width is just enough,
    // and 2 points less is not.
    const double first = KeyLabelFit::measure("Gewitter-", 12);
    EXPECT_TRUE(KeyLabelFit::wraps({"Gewitter\xC2\xAD", "sturm"}, first, 12));
    EXPECT_FALSE(KeyLabelFit::wraps({"Gewitter\xC2\xAD", "sturm"}, first - 2, 12));
}

TEST(GlassKey, PressFlipsBindingWithHapticAndReportsState) {
    Box<bool> on(false);
    GlassHost h(AnyView(GlassKey::bound("Rain", on.binding(), GlassKey::Tone::light, 96, 64)).id("key"));
    EXPECT_EQ(h.tree().find("Rain")->value, "Off");
    h.click(centre(h.frame("key")));
    EXPECT_TRUE(*on.value);
    EXPECT_EQ(GlassHost::haptics(), (std::vector{HapticPattern::generic}));
    h.host.setRoot(AnyView(GlassKey::bound("Rain", on.binding(), GlassKey::Tone::light, 96, 64)).id("key"));
    EXPECT_EQ(h.tree().find("Rain")->value, "On");
}

TEST(GlassKey, SelectedKeyCarriesTheSelectedTrait) {
    GlassHost h(AnyView(GlassKey{.title = "Snow", .isSelected = true}));
    EXPECT_TRUE(h.tree().find("Snow")->hasTrait(AccessibilityTraits::selected));
}

TEST(GlassToggle, FlipsWithAlignmentHaptic) {
    Box<bool> on(false);
    GlassHost h(AnyView(GlassToggle{.isOn = on.binding(), .label = "Shake to roll"}).id("toggle"));
    const auto tree = h.tree();
    const auto element = tree.find("Shake to roll");
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->hasTrait(AccessibilityTraits::toggle));
    EXPECT_EQ(h.frame("toggle").width, 42);
    EXPECT_EQ(h.frame("toggle").height, 25);
    h.click(centre(h.frame("toggle")));
    EXPECT_TRUE(*on.value);
    EXPECT_EQ(GlassHost::haptics(), (std::vector{HapticPattern::alignment}));
}

TEST(AppearanceSwitch, FlipsAndFollowsTheBinding) {
    Box<bool> dark(false);
    GlassHost h(AnyView(AppearanceSwitch{dark.binding()}).id("switch"));
    EXPECT_EQ(h.tree().find("Appearance")->value, "Light");
    h.click(centre(h.frame("switch")));
    // A new root makes the switch read the binding again. The last check needs none, as it looks
    // at the stored value itself.
    h.host.setRoot(AnyView(AppearanceSwitch{dark.binding()}).id("switch"));
    EXPECT_EQ(h.tree().find("Appearance")->value, "Dark");
    h.click(centre(h.frame("switch")));
    EXPECT_FALSE(*dark.value);
    EXPECT_EQ(GlassHost::haptics(), (std::vector{HapticPattern::alignment, HapticPattern::alignment}));
}

} // namespace
} // namespace tessaly
