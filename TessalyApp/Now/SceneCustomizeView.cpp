/*
 * Lays out the scene customiser: the stage, a panel of styles, options and tilt over it, and a
 * Back button. Option values are not cached; each body pass reads them from the catalogue's store.
 * Option changes share one write sequence that alters the store, posts the notification and bumps
 * a revision in view state, which brings the next pass. The view listens for the same
 * notification, so changes made elsewhere show as well. Apply and Back tell the editor first and
 * then close.
 */
#include "TessalyApp/Now/SceneCustomizeView.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Grid.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassCardStyle.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Now/PlayableScene.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/Now/SceneOptionControls.hpp"
#include "TessalyApp/Now/TiltControls.hpp"
#include "TessalyApp/Settings/VisualEffectBackdrop.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneOptionStore.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <algorithm>
#include <limits>
#include <random>
#include <set>

namespace tessaly {

using namespace platform;

namespace {

// Includes the padding of 24 on both sides, which is why a column's content further down is this
// width less 48.
constexpr double kPanelWidth = 300;

// Sends the title through L itself, so callers hand over the raw title. The header mark lets
// assistive tools tell a group's title from its rows.
AnyView heading(const std::string& title) {
    return Text(L(title)).font(Font::system(12, FontWeight::medium)).foreground(Glass::dim).accessibilityHeader();
}

AnyView group(const std::string& title, AnyView content) {
    return VStack(HAlign::leading, 12, {heading(title), std::move(content)});
}

// Stands in when Shuffle was given no seed function. The draw starts at 1, so zero never comes
// out.
std::uint64_t randomSeed() {
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> draw(1, std::numeric_limits<std::uint64_t>::max());
    return draw(device);
}

} // namespace

// Groups the options by section title, in the order in which the titles first appear, even when a
// section's options are not neighbours: options in sections A, B, A give A with two options, then
// B with one. Advanced options are skipped, so a section made up of nothing else does not appear.
// The options are copied, so the result does not lean on the descriptor.
std::vector<SceneCustomizeView::Section> SceneCustomizeView::sections(const SceneDescriptor& descriptor) {
    std::vector<Section> result;
    for (const auto& option : descriptor.options.value_or(std::vector<SceneDescriptor::Option>{})) {
        if (option.advanced) continue;
        const std::string title = option.section();
        auto found = std::ranges::find(result, title, &Section::title);
        // Growing the vector invalidates iterators, so found is taken anew from what insert
        // returns.
        if (found == result.end()) found = result.insert(result.end(), Section{.title = title});
        found->options.push_back(option);
    }
    return result;
}

// Picks the longest palette among the style's values and returns it as hex strings, with its first
// colour repeated at the end. A style without a palette gives a plain grey. The body turns the
// result into the ring of colours on the style's card.
std::vector<std::string> SceneCustomizeView::presetColours(const SceneDescriptor::Preset& preset,
                                                           const SceneDescriptor& descriptor) {
    // The style's values in the descriptor's option order, then any others in key order: the same
    // swatch on every run.
    std::vector<const std::string*> visited;
    // Holds the ids already visited: an option listed twice counts once, and the second loop skips
    // what the first has taken. The pointers lead into the preset's own values, which do not
    // change here.
    std::set<std::string> seen;
    for (const auto& option : descriptor.options.value_or(std::vector<SceneDescriptor::Option>{}))
        if (const auto found = preset.values.find(option.id); found != preset.values.end() && seen.insert(option.id).second)
            visited.push_back(&found->second);
    for (const auto& [id, value] : preset.values)
        if (!seen.contains(id)) visited.push_back(&value);

    // Only a strictly longer palette replaces the one held, so the earliest visited wins a tie: of
    // lengths 3, 5 and 5 the second is kept. This is where the order of the visit decides the
    // swatch.
    std::optional<std::vector<SceneColor>> longest;
    for (const auto* value : visited)
        if (auto colours = SceneColor::palette(*value); colours && (!longest || colours->size() > longest->size()))
            longest = std::move(colours);
    std::vector<std::string> result;
    if (longest)
        for (const auto& colour : *longest) result.push_back(colour.hex());
    else
        result.push_back("#888888");
    // Ending on the first colour lets the circular gradient close without a seam. It also turns a
    // single colour into two entries, so the caller, which divides by the size less one, divides
    // by 1 and not by 0.
    result.push_back(result.front());
    return result;
}

AnyView SceneCustomizeView::body(ViewContext& cx) const {
    const bool offscreen = cx.environment().isOffscreen;
    if (editor) cx.observe(*editor);
    // Bumped on every options-changed notification: the values are read from the store again.
    const auto revision = cx.state<int>(0);
    // Null without a catalogue or when no scene has this id. The values are then empty and the
    // panel is left out, with the stage and the Back button remaining.
    const SceneDescriptor* descriptor = catalog ? catalog->manifest(sceneID) : nullptr;
    const SceneOptionValues values = descriptor ? catalog->store().values(*descriptor) : SceneOptionValues{};

    // The write sequence: the store operation, the announcement, the reload.
    const auto catalog = this->catalog;
    // Local copies under the members' names: the handlers below capture these and not this, so
    // they do not need this view value to exist when a button is pressed.
    const auto sceneID = this->sceneID;
    auto* notifications = this->notifications;
    // The descriptor is looked up again at every write, so the handlers keep no pointer into the
    // catalogue. When the scene is not found, nothing is changed, posted or reloaded.
    const auto write = [catalog, sceneID, notifications, revision](std::function<void(SceneOptionStore&, const SceneDescriptor&)> change) {
        const SceneDescriptor* descriptor = catalog ? catalog->manifest(sceneID) : nullptr;
        if (!descriptor) return;
        // The store changes before the notification goes out, so a receiver that reads the store
        // when told finds the new value.
        change(catalog->store(), *descriptor);
        if (notifications) notifications->post(std::string(SceneCatalog::optionsDidChange));
        // Bumped here as well as on the notification, so the view reloads even when it has no
        // notification centre.
        revision.set(revision.get() + 1);
    };
    const auto set = [write](const std::string& option, const std::string& value) {
        // The store takes the value before the option id, the reverse of this function's own
        // order; both are strings, so a swap would still compile. Capturing by reference works
        // because write runs the change before it returns.
        write([&](SceneOptionStore& store, const SceneDescriptor& scene) { store.set(value, option, scene); });
    };

    const auto editor = this->editor;
    const auto onClose = this->onClose;
    // The editor is told before onClose runs, because closing may take this view away. Either of
    // the two may be missing. Back follows the same order with cancel.
    const auto apply = [editor, onClose] {
        if (editor) editor->apply();
        if (onClose) onClose();
    };
    const auto back = [editor, onClose] {
        if (editor) editor->cancel();
        if (onClose) onClose();
    };

    // The stage.
    AnyView stage;
    // Off screen the stage is a still picture, or black when there is none for the scene. On
    // screen without a notification centre it is black too, since PlayableScene needs the centre
    // by reference.
    if (offscreen || !notifications) {
        if (const auto still = offscreen ? stills(sceneID) : nullptr)
            stage = Image(still).resizable().scaledToFill().frame(Frame::size(available.width, available.height)).clipped();
        else
            stage = Rectangle().fill(Color::black()).frame(Frame::size(available.width, available.height));
    } else {
        // Built anew on each pass with the current values, but the running scene stays: its host
        // is kept in view state and passes on just the options that changed.
        stage = AnyView(PlayableScene{.loop = cx.node().host().loop(),
                                      .notifications = *notifications,
                                      .sceneID = sceneID,
                                      .values = values,
                                      .tilt = tilt,
                                      .pictureDecoder = pictureDecoder})
                    .frame(Frame::size(available.width, available.height));
    }

    // The stage goes in first, so that the panel added later is drawn over it.
    std::vector<AnyView> layers = {stage};
    if (descriptor) {
        // Header.
        AnyView header =
            VStack(HAlign::leading, 12,
                   {Text(L(titleOverride.value_or(descriptor->title)))
                        .font(Font::system(20, FontWeight::semibold))
                        .foreground(Glass::ink)
                        .lineLimit(2)
                        .fixedSize(Axes::vertical),
                    Button(AnyView(Text(L("Apply Wallpaper"))).frame(Frame::fillWidth()), apply)
                        .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::primary, .height = 30, .minWidth = 0})
                        .defaultAction()})
                .padding({.top = 22, .leading = 24, .bottom = 14, .trailing = 24});

        // Body: styles, option sections, tilt.
        std::vector<AnyView> groups;
        const auto presets = descriptor->presets.value_or(std::vector<SceneDescriptor::Preset>{});
        if (!presets.empty()) {
            const auto current = catalog->store().currentPreset(*descriptor);
            std::vector<AnyView> cards;
            for (const auto& preset : presets) {
                std::vector<StyleStop> stops;
                const auto colours = presetColours(preset, *descriptor);
                for (std::size_t i = 0; i < colours.size(); ++i) {
                    // A colour that does not parse becomes the default SceneColor. Dropping it
                    // instead would upset the spacing, which is worked out from the full count.
                    const auto colour = SceneColor::parsing(colours[i]).value_or(SceneColor());
                    // Spreads the stops evenly from 0 to 1: three colours arrive as four entries
                    // and sit at 0, 1/3, 2/3 and 1, with the same colour at both ends.
                    stops.push_back({.location = double(i) / double(colours.size() - 1),
                                     .color = Color::rgb(float(colour.r), float(colour.g), float(colour.b))});
                }
                const bool selected = current == preset.id;
                // Copied for the button's handler, which runs after this pass, when the local list
                // of presets is gone.
                const std::string id = preset.id;
                AnyView card = Button(HStack(VAlign::center, 10,
                                             {Circle()
                                                  .fill(ConicGradientStyle{.stops = std::move(stops)})
                                                  .overlay(Circle().strokeBorder(Glass::line, {.lineWidth = 0.5}))
                                                  .frame(Frame::size(22, 22)),
                                              Text(L(preset.title))
                                                  .font(Font::system(13, FontWeight::medium))
                                                  .foreground(Glass::ink)
                                                  .lineLimit(1)
                                                  .minimumScaleFactor(0.8),
                                              Spacer(0)}),
                                      [write, id] {
                                          write([&](SceneOptionStore& store, const SceneDescriptor& scene) {
                                              store.applyPreset(id, scene);
                                          });
                                      })
                                   .style(GlassCardStyle{.selected = selected, .radius = 12, .padding = 10});
                // The card's style shows the selection to the eye; this tells assistive tools the
                // same.
                if (selected) card = card.accessibilityAddTraits(AccessibilityTraits::selected);
                cards.push_back(card.id(preset.id));
            }
            groups.push_back(group("Style", Grid(GridOptions{.columns = {{.minimum = 10, .spacing = 8}, {.minimum = 10}},
                                                             .rowSpacing = 8},
                                                 std::move(cards))));
        }
        // The controls show this pass's values and report changes through set, so a new value
        // reaches a control by way of the store and the next pass.
        const SceneOptionControls controls{.values = values, .set = set};
        for (const auto& section : sections(*descriptor)) {
            std::vector<AnyView> rows;
            for (const auto& option : section.options) rows.push_back(controls.control(option).id(option.id));
            // Equal titles were merged by sections(), so an id made from the title does not occur
            // twice among the sections.
            groups.push_back(group(section.title, VStack(HAlign::leading, 12, std::move(rows))).id("section-" + section.title));
        }
        if (tilt) groups.push_back(group("Tilt", TiltControls{.sceneID = sceneID, .tilt = tilt}));
        // A picture cannot scroll: drawn off screen, the groups stand in two columns of a panel
        // twice as wide, so the last of them (Tilt) shows with its controls.
        double panelWidth = kPanelWidth;
        AnyView scrolling;
        if (offscreen && groups.size() > 1) {
            // Rounded up, so an odd count puts the extra group on the left: five groups split into
            // three and two. At least two groups are needed to get here, so neither column is
            // empty.
            const auto half = std::ptrdiff_t((groups.size() + 1) / 2);
            std::vector<AnyView> left(groups.begin(), groups.begin() + half), right(groups.begin() + half, groups.end());
            // Two columns of 252, the gap of 24 between them and the side paddings of 24 each: 504
            // + 24 + 48 = 576, which is 2 * 300 - 24.
            panelWidth = 2 * kPanelWidth - 24;
            scrolling = HStack(VAlign::top, 24,
                               {VStack(HAlign::leading, 22, std::move(left)).frame({.width = kPanelWidth - 48}, Align::topLeading()),
                                VStack(HAlign::leading, 22, std::move(right)).frame({.width = kPanelWidth - 48}, Align::topLeading())})
                            .padding({.top = 0, .leading = 24, .bottom = 8, .trailing = 24})
                            .frame({.width = panelWidth}, Align::topLeading())
                            .fixedSize(Axes::vertical);
        } else {
            // Only the groups scroll; the header and the footer are stacked outside and stay in
            // place. The groups are moved away here and must not be used further down.
            scrolling = ScrollView(Axis::vertical, VStack(HAlign::leading, 22, std::move(groups))
                                                       .padding({.top = 0, .leading = 24, .bottom = 8, .trailing = 24})
                                                       .frame({.width = kPanelWidth}, Align::leading()))
                            .scrollIndicators(ScrollIndicators::hidden);
        }

        // Footer.
        const auto seed = this->seed;
        AnyView footer =
            HStack(VAlign::center,
                   {Button(HStack(VAlign::center, 6, {Symbol("shuffle"), Text(L("Shuffle"))}),
                           [write, seed] {
                               write([&](SceneOptionStore& store, const SceneDescriptor& scene) {
                                   // The seed is fetched at each press and not when the footer is
                                   // built, so every shuffle asks for its own.
                                   SceneRandom random(seed ? seed() : randomSeed());
                                   store.shuffle(scene, random);
                               });
                           })
                        .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::secondary, .height = 30, .minWidth = 0})
                        .help(L("New colours and a new style")),
                    Spacer(),
                    Button(L("Reset"),
                           [write] { write([](SceneOptionStore& store, const SceneDescriptor& scene) { store.reset(scene); }); })
                        .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::quiet, .height = 30, .minWidth = 0})})
                .padding({.top = 16, .leading = 24, .bottom = 16, .trailing = 24})
                .controlSize(ControlSize::regular);

        // The material backdrop is for the live view; a picture drawn off screen gets a nearly
        // opaque fill in its place.
        AnyView backing = offscreen ? AnyView(Rectangle().fill(withOpacity(Glass::page, 0.94)))
                                    : AnyView(VisualEffectBackdrop{.material = Material::hudWindow, .cornerRadius = 0});
        // The limit of height less 40 leaves room for the outer padding of 20 above and below: a
        // stage 700 high allows a panel of 660. The max keeps the limit from going negative on a
        // stage under 40 points. The order of the modifiers matters: the shadow comes after the
        // clip, which would otherwise cut it off, and the border lies over the controls, so it
        // must let clicks through.
        layers.push_back(VStack(HAlign::leading, 0, {header, scrolling, footer})
                             .frame({.width = panelWidth, .maxHeight = std::max(0.0, available.height - 40)}, Align::topLeading())
                             .background(backing)
                             .clipShape(RoundedRectangle(22))
                             .overlay(RoundedRectangle(22).strokeBorder(Glass::panelEdge, {.lineWidth = 1}).allowsHitTesting(false))
                             .shadow({.color = Color::black(0.25f), .radius = 24, .x = 0, .y = 8})
                             // One dark panel over the live scene in both looks: its material is
                             // the dark heads-up one, so its words are drawn light on it.
                             .environment([](Environment& environment) { environment.appearance = ColorScheme::dark; })
                             .padding(20));
    }

    // Made outside the descriptor check, so there is a way back even when the scene is not found.
    // It sits at the top left, opposite the panel.
    AnyView backButton = Button(HStack(VAlign::center, 5, {Symbol("chevron.left"), Text(L("Back"))}), back)
                             .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::secondary, .height = 30, .minWidth = 0})
                             .help(L("Back to Settings without changing your wallpaper (Esc)"))
                             .cancelAction()
                             .controlSize(ControlSize::small)
                             .padding({.top = 14, .leading = 18});

    AnyView root = ZStack(Align::topTrailing(), std::move(layers))
                       .overlay(backButton, Align::topLeading())
                       .frame(Frame::size(available.width, available.height))
                       .clipped();
    // This view's own writes arrive here too and may bump the revision a second time. That does no
    // harm, because its number is used for nothing but the next increment.
    if (notifications)
        root = root.onReceive(*notifications, std::string(SceneCatalog::optionsDidChange),
                              [revision](const Notification&) { revision.set(revision.get() + 1); });
    return root;
}

} // namespace tessaly
