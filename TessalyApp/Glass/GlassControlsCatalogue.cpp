/*
 * Lays out a column of captioned rows that show the kit's controls working on sample data. Each
 * demo struct creates its state in body() and passes the control a binding or a callback, so a
 * change goes into that state and comes back through the next body() call. The plain buttons are
 * the exception: they have no state and their actions do nothing.
 */
#include "TessalyApp/Glass/GlassControlsCatalogue.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassCardStyle.hpp"
#include "TessalyApp/Glass/GlassDropdown.hpp"
#include "TessalyApp/Glass/GlassDropdownList.hpp"
#include "TessalyApp/Glass/GlassSegmented.hpp"
#include "TessalyApp/Glass/GlassSlider.hpp"
#include "TessalyApp/Glass/GlassSwatch.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

namespace {

// Stacks the caption 8 pt above the content, both aligned to the leading edge. The caption passes
// through L here, so callers hand over the raw key.
AnyView row(const std::string& caption, AnyView content) {
    return VStack(HAlign::leading, 8, {
        Text(L(caption)).font(Glass::labelFont).foreground(Glass::dim),
        std::move(content),
    });
}

// Each demo keeps its own state, so a change rebuilds only its row and the rest of the sheet
// keeps its nodes and measured sizes.
struct SegmentedDemo {
    std::string label;
    std::vector<std::string> options;
    // An index into `options`, used as the starting value of the selection state; later choices
    // are written through the binding.
    int initial = 0;
    bool fills = false;
    double height = 24;
    AnyView body(ViewContext& cx) const {
        auto selection = cx.state<int>(initial);
        return GlassSegmented{.label = label, .options = options, .selection = selection.binding(), .fills = fills,
                              .height = height};
    }
};

// Shows the closed control and its list side by side on one shared state, so a choice made in
// either one appears in both.
struct DropdownDemo {
    AnyView body(ViewContext& cx) const {
        // The state holds an option's id, not its title or index, so it has to match one of the
        // ids below.
        auto picture = cx.state<std::string>("floating-island");
        const std::vector<GlassDropdown::Option> pictures{
            {.id = "desktop", .title = "Your Desktop Picture"},
            {.id = "desk-2am", .title = "2 AM Desk"},
            {.id = "floating-island", .title = "Floating Island"},
        };
        // The list has no binding: it receives the current id as a plain value and reports a
        // choice through this callback, which writes the same state as the dropdown's binding.
        auto pick = [picture](const std::string& id) { picture.set(id); };
        // The two columns and their gap take 220 + 14 + 220 = 454 pt, which fits the 464 pt the
        // sheet leaves for content.
        return HStack(VAlign::top, 14, {
            AnyView(GlassDropdown{.label = "Behind the Glass", .options = pictures, .selection = picture.binding(),
                                  .height = 32})
                .frame({.width = 220})
                .id("dropdown"),
            AnyView(GlassDropdownList{.options = pictures, .selection = picture.get(), .width = 220, .onPick = pick})
                .background(RoundedRectangle(12).fill(Glass::panel))
                .overlay(RoundedRectangle(12).strokeBorder(Glass::panelEdge, {.lineWidth = 1}).allowsHitTesting(false))
                .id("list"),
        });
    }
};

struct SliderDemo {
    AnyView body(ViewContext& cx) const {
        // The starting value has to lie within the slider's limits of 1 and 40; with a step of 1
        // it also falls on a whole step.
        auto amount = cx.state<double>(18);
        return AnyView(GlassSlider{.value = amount.binding(), .lower = 1, .upper = 40, .step = 1, .label = "How many"})
            .id("slider");
    }
};

struct SwatchDemo {
    AnyView body(ViewContext& cx) const {
        // The state holds a full Color, so the swatch can read and replace it through the binding.
        auto colour = cx.state<Color>(Color::rgb8(241, 227, 184));
        return AnyView(GlassSwatch{.label = "Dice", .color = colour.binding(), .size = {44, 26}}).id("swatch");
    }
};

struct ToggleDemo {
    AnyView body(ViewContext& cx) const {
        auto toggle = cx.state<bool>(true);
        return AnyView(GlassToggle{.isOn = toggle.binding(), .label = "Shake to roll"}).id("toggle");
    }
};

// Makes three cards act as a single choice: one index is stored, and each card compares its own
// position with it, so selecting one deselects the others.
struct CardsDemo {
    AnyView body(ViewContext& cx) const {
        auto card = cx.state<int>(0);
        std::vector<AnyView> cards;
        const std::vector<std::string> cardNames{"Classic", "Ruby", "Pearl"};
        // The bound has to match the number of entries in cardNames; a name added there does not
        // appear until this count is raised too.
        for (int i = 0; i < 3; ++i) {
            // The action captures `i` by value because it runs after the loop has ended. The id is
            // built from the index, giving card0 to card2, so each card keeps its identity across
            // rebuilds.
            cards.push_back(Button(Text(L(cardNames[std::size_t(i)]))
                                       .font(Font::system(13, FontWeight::medium))
                                       .foreground(Glass::ink)
                                       .frame({.width = 96}, Align::leading()),
                                   [card, i] { card.set(i); })
                                .style(GlassCardStyle{.selected = i == card.get(), .radius = 12, .padding = 10})
                                .id("card" + std::to_string(i)));
        }
        return HStack(VAlign::center, 10, std::move(cards));
    }
};

} // namespace

AnyView GlassControlsCatalogue::body(ViewContext&) const {
    // Builds a sample button of the given kind. Its empty action leaves just the hover and press
    // feedback to try out.
    const auto button = [](const std::string& title, GlassButtonStyle::Kind kind, std::optional<std::string> symbol = {}) {
        // With a symbol the label is an icon and text 6 pt apart; without one it is the text
        // alone.
        AnyView label = symbol ? HStack(VAlign::center, 6, {Symbol(*symbol), Text(L(title))}) : Text(L(title));
        return AnyView(Button(label, [] {}).style(GlassButtonStyle{.kind = kind, .height = 30, .minWidth = 0}));
    };
    // The padding is applied inside the fixed width, so the rows get 520 - 2 * 28 = 464 pt. The
    // page colour comes last and covers the whole sheet, margins included.
    return VStack(HAlign::leading, 22, {
               Text(L("Glass controls")).font(Font::system(20, FontWeight::semibold)).foreground(Glass::ink),
               row("GlassSegmented", SegmentedDemo{.label = "Mode", .options = {"Automatic", "Maximum", "Efficient"},
                                                   .initial = 0, .fills = false, .height = 24}),
               row("GlassSegmented, fills", SegmentedDemo{.label = "Size", .options = {"Small", "Medium", "Large"},
                                                          .initial = 1, .fills = true, .height = 28}),
               row("GlassDropdown, and its open list", DropdownDemo{}),
               row("Buttons", HStack(VAlign::center, 10, {
                                  button("Done", GlassButtonStyle::Kind::primary),
                                  button("Shuffle", GlassButtonStyle::Kind::secondary, "shuffle"),
                                  button("Reset", GlassButtonStyle::Kind::quiet),
                              })),
               row("GlassSlider", SliderDemo{}),
               row("GlassSwatch, GlassToggle", HStack(VAlign::center, 14, {SwatchDemo{}, ToggleDemo{}})),
               row("GlassCardStyle", CardsDemo{}),
           })
        .padding(28)
        .frame({.width = 520}, Align::leading())
        .background(Rectangle().fill(Glass::page));
}

} // namespace tessaly
