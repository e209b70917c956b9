/*
 * Builds the panel's view tree from the model's current content. body observes the model, then
 * stacks the hero picture over a padded column of keys, optional scene buttons, an optional notice
 * and the footer. The helper functions are free of state: each takes content and actions and
 * returns a view, so a change in the model shows by building the tree again. User input leaves
 * through the action callbacks alone, and nothing here changes the model directly.
 */
#include "TessalyApp/StatusPanel/StatusPanelView.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassKey.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/StatusPanel/StatusPanelModel.hpp"

namespace tessaly {

using namespace platform;

namespace {

// A symbol button in a 34-point square, wholly clickable; dimmed while disabled.
AnyView iconButton(const std::string& symbol, const std::string& label, double size, bool enabled,
                   ShapeStyle tint, std::function<void()> action) {
    // The content shape comes after the frame, so clicks count in the whole square and not just on
    // the glyph.
    const auto face = ReplacingSymbol(symbol)
                          .font(Font::system(size, FontWeight::semibold))
                          .foreground(tint)
                          .frame({.width = 34, .height = 34})
                          .contentShape(Rectangle());
    // The button shows a symbol without words, so the same localised label serves as its tooltip
    // and its accessibility name.
    return Button(face, std::move(action))
        .disabled(!enabled)
        .opacity(enabled ? 1 : 0.35)
        .help(L(label))
        .accessibilityLabel(L(label));
}

// Fixed size and a raised layout priority keep the button titles whole; when the footer row gets
// tight, the usage text gives way instead.
AnyView footerButton(const std::string& title, std::function<void()> action) {
    return Button(L(title), std::move(action))
        .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::quiet, .height = 30, .minWidth = 0})
        .fixedSize()
        .layoutPriority(1);
}

// Builds the menu from the current content, so its entries and wording follow the state: the
// favourite entry needs a wallpaper and Customize… needs a running scene.
AnyView moreMenu(const StatusPanelContent& content, const StatusPanelActions& actions) {
    std::vector<ContextMenuItem> items;
    // Tests whether a value is present, not whether it is true: an optional holding false still
    // adds the entry, worded "Add to Favourites".
    if (content.isFavourite)
        items.push_back(
            {.title = L(*content.isFavourite ? "Remove from Favourites" : "Add to Favourites"),
             .action = actions.toggleFavourite});
    items.push_back({.title = L(content.onLockScreen ? "Stop Using on the Lock Screen"
                                                     : "Also Use on the Lock Screen"),
                     .action = actions.toggleLockScreen});
    if (content.scene) items.push_back({.title = L("Customize…"), .action = actions.customize});
    items.push_back(ContextMenuItem::divider());
    items.push_back({.title = L("Turn Wallpaper Off"), .action = actions.turnOff});
    const auto face = Symbol("ellipsis")
                          .font(Font::system(15, FontWeight::bold))
                          .foreground(Color::white())
                          .frame({.width = 34, .height = 34})
                          .contentShape(Rectangle());
    return MenuButton(face, std::move(items))
        .fixedSize()
        .help(L("More"))
        .accessibilityLabel(L("More"));
}

// Layers the picture, a dark gradient and the controls into a block of fixed size. The title,
// favourite and transport controls are all made from the same content value, so they agree with
// each other.
AnyView hero(const StatusPanelModel& model, const StatusPanelActions& actions) {
    const auto& content = model.content();
    // The preview may be null, for instance before a picture has been set; a plain fill then holds
    // its place so the layout doesn't change.
    AnyView picture = model.preview() ? AnyView(Image(model.preview())
                                                    .resizable()
                                                    .interpolation(InterpolationQuality::medium)
                                                    .scaledToFill())
                                      : Rectangle().fill(Glass::well);
    // Scaling to fill can make the picture larger than the hero in one direction. The frame fixes
    // the size and the clip cuts off what sticks out, so the clip has to follow the frame.
    picture =
        picture.frame({.width = StatusPanelView::kWidth, .height = StatusPanelView::kHeroHeight})
            .clipped();

    // Darkens from clear to 90% black, to keep the white text and symbols readable over a bright
    // picture. The first stop at 0.2 leaves a fifth of the height, 60 of 300 points, untouched.
    const auto shade = Rectangle().fill(
        LinearGradientStyle{.stops = {{.location = 0.2, .color = Color::clear()},
                                      {.location = 0.5, .color = Color::black(0.45f)},
                                      {.location = 0.75, .color = Color::black(0.85f)},
                                      {.location = 1.0, .color = Color::black(0.9f)}}});

    // The spacer takes the free width, which pushes the heart and the menu added below to the
    // trailing edge.
    std::vector<AnyView> titleRow{
        VStack(HAlign::leading, 2,
               {Text(L(content.title)).font(Font::system(20, FontWeight::bold)).lineLimit(1),
                Text(L(content.status)).font(Font::system(12, FontWeight::medium)).opacity(0.75)}),
        Spacer()};
    if (content.isFavourite) {
        // The filled, accented heart shows the present state, while the label names what a press
        // will do.
        const bool favourite = *content.isFavourite;
        titleRow.push_back(iconButton(favourite ? "heart.fill" : "heart",
                                      favourite ? "Remove from Favourites" : "Add to Favourites",
                                      15, true, favourite ? Glass::accent : Color::white(),
                                      actions.toggleFavourite));
    }
    titleRow.push_back(moreMenu(content, actions));

    // Symbol and label name the action, not the state: a paused wallpaper gets the play symbol and
    // "Resume".
    const auto pauseLabel = L(content.isPaused ? "Resume" : "Pause");
    const auto pauseFace =
        ReplacingSymbol(content.isPaused ? "play.fill" : "pause.fill")
            .font(Font::system(20, FontWeight::semibold))
            .frame({.width = 52, .height = 52})
            .background(Circle().fill(Color::white(0.16f)))
            .overlay(Circle().strokeBorder(Color::white(0.22f), {.lineWidth = 1}))
            .contentShape(Circle());
    // Uses the same 0.35 dimming as iconButton, so the three transport buttons look alike when
    // disabled.
    const auto pause = Button(pauseFace, actions.togglePause)
                           .disabled(!content.canPause)
                           .opacity(content.canPause ? 1 : 0.35)
                           .help(pauseLabel)
                           .accessibilityLabel(pauseLabel);
    const auto transport = HStack(VAlign::center, 28,
                                  {iconButton("backward.fill", "Previous Wallpaper", 16,
                                              content.canStep, Color::white(), actions.previous),
                                   pause,
                                   iconButton("forward.fill", "Next Wallpaper", 16, content.canStep,
                                              Color::white(), actions.next)});

    // The controls lie on the darkened picture, so they take white and the dark appearance
    // whatever the rest of the panel uses.
    const auto overlay =
        VStack(HAlign::center, 14,
               {HStack(VAlign::bottom, std::nullopt, std::move(titleRow)), transport})
            .foreground(Color::white())
            .environment(
                [](Environment& environment) { environment.appearance = ColorScheme::dark; })
            .padding({.top = 0, .leading = 18, .bottom = 16, .trailing = 18});

    // Later children draw on top, so the order must stay picture, shade, overlay; bottom alignment
    // sets the controls on the darkest part of the shade.
    return ZStack(Align::bottom(), {picture, shade, overlay})
        .frame({.width = StatusPanelView::kWidth, .height = StatusPanelView::kHeroHeight})
        .clipped();
}

// The sizes fill the panel exactly: four keys of 71 and three gaps of 8 make 308 points, which is
// 340 less the 16-point padding on both sides. A fifth key or a wider one would not fit.
AnyView keys(const StatusPanelContent& content, const StatusPanelActions& actions) {
    std::vector<AnyView> row;
    for (const auto& chip : content.chips) {
        // The press handler outlives this call, so it holds copies of the callback and the id
        // instead of references to the content. The chip's id also identifies the view across
        // rebuilds.
        row.push_back(AnyView(GlassKey{.title = chip.title,
                                       .isOn = chip.isOn,
                                       .isSelected = false,
                                       .tone = GlassKey::Tone::light,
                                       .width = 71,
                                       .height = 50,
                                       .onPress = [toggle = actions.toggleChip,
                                                   id = chip.id] { toggle(id); }})
                          .id(chip.id));
    }
    return HStack(VAlign::center, 8, std::move(row));
}

AnyView sceneSection(const StatusPanelContent::Scene& scene, const StatusPanelActions& actions) {
    // The unlimited maximum width lets the buttons share the row equally, or lets Customize… fill
    // it when it stands alone.
    const auto face = [](const std::string& title, const std::string& symbol) {
        return HStack(VAlign::center, 6, {Symbol(symbol), Text(L(title))})
            .font(Font::system(12, FontWeight::semibold))
            .foreground(Glass::ink)
            .frame({.maxWidth = kInfinity, .minHeight = 32, .maxHeight = 32});
    };
    const GlassButtonStyle style{
        .kind = GlassButtonStyle::Kind::secondary, .height = 30, .minWidth = 0};
    // Localised once here, because the help texts join it with other localised pieces.
    const auto title = L(scene.title);
    std::vector<AnyView> row;
    // Shuffle appears for scenes with an option that can be randomised; Customize… is there for
    // every scene.
    if (scene.canShuffle)
        row.push_back(Button(face("Shuffle", "shuffle"), actions.shuffle)
                          .style(style)
                          .help(L("New looks for ") + title));
    row.push_back(Button(face("Customize…", "slider.horizontal.3"), actions.customize)
                      .style(style)
                      .help(L("Change ") + title + L(" in Settings, with the scene live")));
    return HStack(VAlign::center, 8, std::move(row));
}

AnyView footer(const StatusPanelModel& model, const StatusPanelActions& actions) {
    // Digits of equal width keep the line from shifting as the numbers change. The text may shrink
    // to 85%, from 11 to 9.35 points, before it is cut off.
    return HStack(VAlign::center, 2,
                  {Text(L(model.usage()))
                       .font(Font::system(11))
                       .monospacedDigit()
                       .foreground(Glass::dim)
                       .lineLimit(1)
                       .minimumScaleFactor(0.85),
                   Spacer(4), footerButton("Settings…", actions.settings),
                   footerButton("Quit", actions.quit)})
        .padding({.top = 2, .leading = 0, .bottom = 0, .trailing = 0});
}

} // namespace

// The model must not be null, as it is used at once. Observing it ties this view to later changes;
// without that the panel would keep showing the old content.
AnyView StatusPanelView::body(ViewContext& cx) const {
    cx.observe(*model);
    const auto& content = model->content();
    // The column's order on screen is the order of insertion, so the optional parts go in between
    // the keys and the footer.
    std::vector<AnyView> lower{keys(content, actions)};
    if (content.scene) lower.push_back(sceneSection(*content.scene, actions));
    if (!content.desktopNotice.empty())
        lower.push_back(Text(L(content.desktopNotice))
                            .font(Font::system(11, FontWeight::medium))
                            .foreground(Glass::dim)
                            .frame({.maxWidth = kInfinity}, Align::leading())
                            .accessibilityLabel(L(content.desktopNotice)));
    lower.push_back(footer(*model, actions));

    // Command-, and Command-Q work while the panel has focus, from buttons that are never seen.
    const auto shortcuts = ZStack({Button("", actions.settings).keyboardShortcut(","),
                                   Button("", actions.quit).keyboardShortcut("q")})
                               .hidden();
    // The hero reaches the panel's edges, so the padding belongs to the lower column alone. The
    // shortcut buttons sit in the background, where they take no room in the layout.
    return VStack(HAlign::center, 0,
                  {hero(*model, actions),
                   VStack(HAlign::leading, 14, std::move(lower))
                       .padding({.top = 14, .leading = 16, .bottom = 14, .trailing = 16})})
        .frame({.width = kWidth})
        .background(shortcuts);
}

} // namespace tessaly
