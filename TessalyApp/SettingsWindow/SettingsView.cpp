/*
 * Lays out the whole settings window: backdrop, title strip, sidebar, tabbed content panel, window
 * buttons and whatever lies over them. body() gathers the window's state into a Model and passes
 * it down to shell(), which stacks sidebar(), content() and topBar() and puts the save notice or
 * one modal on top. The parts change that state through handles and bindings copied out of the
 * Model, so a click in one part redraws the others. Sidebar and panel positions are worked out
 * separately from the same open flag, so their numbers have to be changed together.
 */
#include "TessalyApp/SettingsWindow/SettingsView.hpp"

#include "Platform/UI/Animation.hpp"
#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/Transition.hpp"
#include "TessalyApp/SettingsWindow/SaveNotice.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/AppearanceSwitch.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/Settings/AppIconView.hpp"
#include "TessalyApp/SettingsModels/AppInfo.hpp"
#include "TessalyApp/SettingsWindow/PanelTab.hpp"
#include "TessalyApp/SettingsWindow/ProMotionDialog.hpp"
#include "TessalyApp/SettingsWindow/SettingsSectionTracker.hpp"
#include "TessalyApp/SettingsWindow/SidebarCurve.hpp"
#include "TessalyApp/SettingsWindow/SidebarList.hpp"
#include "TessalyApp/SettingsWindow/TabbedPanelShape.hpp"
#include "TessalyApp/SettingsWindow/TitleBarStrip.hpp"
#include "TessalyApp/SettingsWindow/UninstallDialog.hpp"
#include "TessalyApp/Settings/VisualEffectBackdrop.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsWindow/WindowBackdrop.hpp"
#include "TessalyApp/SettingsWindow/WindowButtons.hpp"
#include "TessalyApp/SettingsWindow/WindowChrome.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

// Bundles the state handles and environment flags for one pass of body(). Copies are cheap to
// reason about: each handle in a copy still writes the window's own state, which is why the const
// methods can call set(). `editing`, `offscreen` and `reduceMotion` are plain values read in that
// pass.
struct SettingsView::Model {
    State<SettingsSection> section;
    State<bool> sidebarOpen;
    State<WeatherTab> weatherTab;
    State<int> wallpaperTab;
    State<bool> confirmingProMotion;
    State<bool> confirmingUninstall;
    // The scene being customised, when the customiser is up.
    std::optional<std::string> editing;
    bool offscreen = false;
    bool reduceMotion = false;

    // Must cover the same cases as modal(): shell() disables the window when this is true, so a
    // case missing there would leave a dead window with nothing over it.
    bool isModal() const { return confirmingProMotion.get() || confirmingUninstall.get() || editing.has_value(); }
    std::optional<Animation> panelAnimation() const { return sidebarCurve(0.3, reduceMotion); }
    // Captures the handle and the animation by value, because the returned function is kept by
    // pages and the Now card after this Model is gone.
    std::function<void(SettingsSection)> open() const {
        const auto section = this->section;
        const auto animation = panelAnimation();
        return [section, animation](SettingsSection to) { withAnimation(animation, [&] { section.set(to); }); };
    }
    // The index into tabTitles() for the shown section. The clamp keeps it inside the three
    // wallpaper titles: a stored 5 gives 2, a stored -1 gives 0. Sections with a single tab give
    // 0.
    int chosenTab() const {
        if (section.get() == SettingsSection::weather) return weatherTab.get() == WeatherTab::presets ? 1 : 0;
        if (section.get() == SettingsSection::wallpaper) return std::clamp(wallpaperTab.get(), 0, 2);
        return 0;
    }
    // The reverse of chosenTab(), for an index that comes from the tab row. In a section with a
    // single tab it changes nothing.
    void chooseTab(int index) const {
        if (section.get() == SettingsSection::weather) weatherTab.set(index == 1 ? WeatherTab::presets : WeatherTab::controls);
        else if (section.get() == SettingsSection::wallpaper) wallpaperTab.set(index);
    }
};

// The order is a contract with chosenTab() and chooseTab(): for weather 0 is the controls and 1
// the presets. The strings are localisation keys, which PanelTab translates when it draws them.
std::vector<std::string> SettingsView::tabTitles(SettingsSection section) {
    switch (section) {
    case SettingsSection::weather: return {title(WeatherTab::controls), title(WeatherTab::presets)};
    case SettingsSection::wallpaper: return {"Wallpapers", "Interactive", "Animated"};
    default: return {std::string(SettingsSections::title(section))};
    }
}

// How far the tabs move right in the panel to clear the sidebar toggle, which sits at
// chromeLeading once the sidebar is closed. With chromeLeading 80 the result is 80 + 28 + 14 - 60
// = 62; with 12 the sum is -6 and becomes 0. The 60 must equal the closed contentX in content().
double SettingsView::tabOffset(bool sidebarOpen, double chromeLeading) {
    if (sidebarOpen) return 0;
    const double contentX = 60;
    return std::max(0.0, chromeLeading + 28 + 14 - contentX);
}

// `settings` and `chrome` are dereferenced unchecked and must be set; the scene editor and the
// save notice are optional. Each is observed here at the root, so a change in one of them, such as
// an edit starting, builds the window again.
AnyView SettingsView::body(ViewContext& cx) const {
    cx.observe(*settings);
    cx.observe(*chrome);
    if (pages.sceneEditor) cx.observe(*pages.sceneEditor);
    if (pages.saveNotice) cx.observe(*pages.saveNotice);
    // The view's own section, sidebar and tab members serve as starting values for the state;
    // later changes go through the handles.
    Model model{.section = cx.state<SettingsSection>(section),
                .sidebarOpen = cx.state<bool>(sidebarOpen),
                .weatherTab = cx.state<WeatherTab>(weatherTab),
                .wallpaperTab = cx.state<int>(wallpaperTab),
                .confirmingProMotion = cx.state<bool>(false),
                .confirmingUninstall = cx.state<bool>(false),
                .offscreen = cx.environment().isOffscreen,
                .reduceMotion = cx.environment().reduceMotion};
    // Filled in just when there is also a customizer function, so modal() can call that function
    // without testing it.
    if (pages.sceneEditor && pages.customizer) model.editing = pages.sceneEditor->editing();

    AnyView root;
    if (model.offscreen) {
        // Off screen there is no window to measure, so the layout and the visible part are both
        // renderSize.
        root = shell(model, renderSize, renderSize).frame(Frame::size(renderSize.width, renderSize.height));
    } else {
        // A window smaller than the layout (a tiling window manager gives it the tile's size)
        // shows the layout's top-left part, with the window's own buttons at its real edges.
        const SettingsView self = *this;
        // The reader calls this with the offered size, so it works on copies of the view and the
        // model instead of references to locals of body().
        root = GeometryReader([self, model](Size offered) {
            return self.shell(model, layoutSize(offered), offered);
        });
    }
    const auto tracker = this->tracker;
    // Writes just real changes, so followers of the tracker are not told of a section they already
    // have. A null tracker is allowed.
    const auto record = [tracker](SettingsSection shown) {
        if (tracker && tracker->section() != shown) tracker->setSection(shown);
    };
    const SettingsSection shown = model.section.get();
    const std::optional<Animation> dialog =
        model.reduceMotion ? std::nullopt : std::optional(Animation::easeOut(0.18));
    // onAppear records the first section and onChange the later ones; without the first, the
    // tracker would keep its default until the user switched. The three animation lines match the
    // three modals, and with reduced motion they get no animation.
    return root.onAppear([record, shown] { record(shown); })
        .onChange<SettingsSection>(shown, [record](const SettingsSection&, const SettingsSection& now) { record(now); })
        .animation(dialog, model.confirmingProMotion.get())
        .animation(dialog, model.confirmingUninstall.get())
        .animation(dialog, model.editing);
}

// Each side is raised on its own: a window that is wide enough but too low keeps its width and
// gets the minimum height.
Size SettingsView::layoutSize(Size window) {
    return {std::max(window.width, kMinimumSize.width), std::max(window.height, kMinimumSize.height)};
}

// `size` is the layout and `window` the real window. If the layout is 1000 wide in a 700 wide
// window, the panel is still laid out for 1000, while `shown` is 700 and puts the trailing window
// buttons at the visible edge.
AnyView SettingsView::shell(const Model& model, Size size, Size window) const {
    // What shows of the layout: all of it, or its top-left part in a smaller window. The title
    // strip, the window's buttons and edges, notes and dialogs keep to that part.
    const Size shown{std::min(window.width, size.width), std::min(window.height, size.height)};
    const bool modal = model.isModal();
    std::vector<AnyView> layers = {AnyView(WindowBackdrop{.glow = pages.glow ? pages.glow() : nullptr})};
    // Goes in under the sidebar, the content and the top bar, so that their controls get the
    // pointer first and the strip has what is left.
    if (!model.offscreen)
        layers.push_back(AnyView(TitleBarStrip{.controls = controls}).frame({.width = shown.width, .height = kTitleStripHeight}));
    layers.push_back(sidebar(model, size));
    layers.push_back(content(model, size));
    layers.push_back(topBar(model).frame({.width = shown.width}, Align::topLeading()));
    // While a modal is up the whole stack is disabled and hidden from accessibility, which keeps
    // the keyboard shortcuts and screen readers on the modal as well as the pointer.
    AnyView stack = ZStack(Align::topLeading(), std::move(layers))
                        .frame(Frame::size(size.width, size.height), Align::topLeading())
                        .disabled(modal)
                        .accessibilityHidden(modal);
    std::vector<AnyView> over = {stack};
    // The resizing edges and the save notice lie outside the disabled stack, so each has to test
    // `modal` itself.
    if (controls && !model.offscreen && !modal)
        over.push_back(AnyView(WindowEdges{.controls = controls}).frame(Frame::size(shown.width, shown.height)));
    if (pages.saveNotice && pages.saveNotice->isShown() && !modal)
        over.push_back(AnyView(SaveNoticeCard{.notice = pages.saveNotice.get()})
                           .padding({.bottom = 28})
                           .frame(Frame::size(shown.width, shown.height), Align::bottom()));
    // `this->` is needed because the local bool `modal` hides the method of that name.
    over.push_back(modal ? this->modal(model, shown).frame(Frame::size(shown.width, shown.height)) : EmptyView());
    return ZStack(Align::topLeading(), std::move(over)).frame(Frame::size(size.width, size.height), Align::topLeading());
}

// Shows one modal at a time, in this order: the customiser, the frame rate dialog, the uninstall
// dialog. If two flags are set, the later one waits until the earlier is cleared.
AnyView SettingsView::modal(const Model& model, Size size) const {
    if (model.editing) {
        // The customiser fills the window, over a backdrop that takes every click.
        const bool dark = settings->darkAppearance();
        // The empty tap handler swallows clicks. Unlike the backdrop of modalCard(), it does not
        // dismiss, so a stray click cannot end an edit.
        return ZStack({Rectangle()
                           .fill(Color::black(dark ? 0.5f : 0.28f))
                           .contentShape(Rectangle())
                           .onTap([] {})
                           .accessibilityHidden(true),
                       pages.customizer(*model.editing, size)
                           .accessibilityElement(AccessibilityGrouping::contain)
                           .accessibilityLabel(L("Customize Scene"))
                           .accessibilityAddTraits(AccessibilityTraits::modal)
                           .transition(Transition::scale(0.97).combined(Transition::opacity()))
                           .id("customizer-" + *model.editing)});
    }
    if (model.confirmingProMotion.get()) {
        // The binding wraps a copy of the state handle, so the dialog's set(false) reaches the
        // flag that isModal() reads and the window is enabled again.
        const auto flag = model.confirmingProMotion;
        return ProMotionDialog{.settings = settings,
                               .isPresented = Binding<bool>([flag] { return flag.get(); },
                                                            [flag](const bool& value) { flag.set(value); })};
    }
    if (model.confirmingUninstall.get()) {
        const auto flag = model.confirmingUninstall;
        return UninstallDialog{.settings = settings,
                               .isPresented = Binding<bool>([flag] { return flag.get(); },
                                                            [flag](const bool& value) { flag.set(value); }),
                               .uninstaller = pages.uninstaller};
    }
    return EmptyView();
}

// Builds both forms of the sidebar from one column. Title, list labels and version stay in the
// tree when it closes and shrink or fade instead of being removed, so the change can be animated;
// the Now card is the part that is taken out.
AnyView SettingsView::sidebar(const Model& model, Size size) const {
    const bool open = model.sidebarOpen.get();
    const auto sectionState = model.section;
    // Both section lists share this binding, so the upper and the lower group show one common
    // selection.
    const Binding<SettingsSection> selection([sectionState] { return sectionState.get(); },
                                             [sectionState](const SettingsSection& value) { sectionState.set(value); });
    AnyView titleZone = Rectangle().fill(Color::clear()).frame({.height = open ? 48.0 : 4.0, .maxWidth = kInfinity});
    if (open && !model.offscreen)
        titleZone = titleZone.overlay(AnyView(TitleBarStrip{.controls = controls}).padding({.leading = -4, .trailing = -4}));
    AnyView header = HStack(VAlign::center, 9,
                            {
                                AppIconView{.size = 24},
                                Text(L("tessaly")).font(Font::system(15, FontWeight::semibold)).foreground(Glass::ink).fixedSize(),
                                Spacer(0),
                            })
                         .padding({.leading = 6})
                         .frame({.height = open ? 34.0 : 0.0})
                         .padding({.bottom = open ? 12.0 : 0.0})
                         .opacity(open ? 1 : 0)
                         .clipped()
                         .accessibilityHidden(!open);
    // The flexible spacer after the upper group pushes the Now card, the lower group and the
    // version to the bottom.
    std::vector<AnyView> column = {titleZone, header,
                                   SidebarList{.sections = SettingsSections::upperGroup(), .selection = selection, .isOpen = open},
                                   Spacer(12)};
    if (open && pages.nowCard) {
        const auto openNow = [open = model.open()] { open(SettingsSection::now); };
        auto* weather = settings;
        // Passes a function instead of a finished card, so the card can be made again with current
        // values. It captures copies, and the settings pointer has to stay valid for as long as
        // the card is shown.
        column.push_back(AnyView(LiveNowCard{.make = [make = pages.nowCard, weather, openNow] { return make(*weather, openNow); }})
                             .padding({.bottom = 12})
                             .transition(Transition::opacity()));
    }
    column.push_back(SidebarList{.sections = SettingsSections::lowerGroup(), .selection = selection, .isOpen = open});
    column.push_back(Text(L("v%@", {AppInfo::version()}))
                         .font(Font::system(10.5, FontWeight::medium))
                         .foreground(Glass::dim)
                         .fixedSize()
                         .padding({.top = 10, .leading = 8})
                         .frame({.height = open ? 24.0 : 0.0}, Align::bottomLeading())
                         .opacity(open ? 1 : 0)
                         .accessibilityHidden(!open));
    std::vector<AnyView> backing;
    if (!model.offscreen) backing.push_back(VisualEffectBackdrop{.material = Material::sidebar, .cornerRadius = 18});
    backing.push_back(RoundedRectangle(18).fill(Glass::panel));
    // Leaves 8 pt below the sidebar in both forms. At a layout height of 700 it is 684 high from y
    // 8 when open and 636 high from y 56 when closed, so both end at 692. The two values must
    // match the offset at the end of this chain.
    const double height = size.height - (open ? 8.0 : 56.0) - 8;
    return VStack(HAlign::leading, 0, std::move(column))
        .padding({.top = 0, .leading = 4, .bottom = open ? 10.0 : 4.0, .trailing = 4})
        .frame({.width = open ? 248.0 : 44.0, .height = height}, Align::topLeading())
        .background(ZStack(std::move(backing)))
        .overlay(RoundedRectangle(18).strokeBorder(Glass::panelEdge, {.lineWidth = 1}).allowsHitTesting(false))
        .overlay(RoundedRectangle(18)
                     .strokeBorder(LinearGradientStyle{.stops = {{0, Glass::highlight}, {0.35, Color::clear()}}},
                                   {.lineWidth = 1})
                     .blendMode(BlendMode::plusLighter)
                     .opacity(0.6)
                     .allowsHitTesting(false))
        .offset(8, open ? 8.0 : 56.0)
        .animation(model.panelAnimation(), open);
}

// Places the window buttons at both ends and the sidebar toggle on the common centre line
// buttonsMidY(); each offset takes off half the item's height. When the sidebar closes, the toggle
// moves from inside it to chrome->leading(), the position tabOffset() makes room for.
AnyView SettingsView::topBar(const Model& model) const {
    const bool open = model.sidebarOpen.get();
    const auto openState = model.sidebarOpen;
    const double midY = chrome->buttonsMidY();
    return ZStack(Align::topLeading(),
                  {
                      AnyView(WindowButtons{.controls = controls, .buttons = chrome->buttons().leading})
                          .offset(WindowButtons::kInset, midY - WindowButtons::kDiameter / 2),
                      AnyView(WindowButtons{.controls = controls, .buttons = chrome->buttons().trailing})
                          .padding({.trailing = WindowButtons::kInset})
                          .offset(0, midY - WindowButtons::kDiameter / 2)
                          .frame(Frame::fillWidth(), Align::topTrailing()),
                      AnyView(SidebarToggle{.isOpen = Binding<bool>([openState] { return openState.get(); },
                                                                   [openState](const bool& value) { openState.set(value); })})
                          .offset(open ? 218.0 : chrome->leading(), midY - 14),
                  })
        .animation(model.panelAnimation(), open);
}

// Draws the panel with its tabs, the appearance switch and the page. The order of the layers
// matters: backings of the unchosen tabs, the panel's fill and outline, the clickable tabs, the
// switch, then the page.
AnyView SettingsView::content(const Model& model, Size size) const {
    const bool open = model.sidebarOpen.get();
    // Keeps 8 pt between sidebar and panel: the open sidebar ends at 8 + 248 = 256 and the closed
    // one at 8 + 44 = 52. With 12 pt on the right, a 1000 wide layout with the sidebar open gives
    // a panel of 1000 - 264 - 12 = 724.
    const double contentX = open ? 264 : 60;
    const double panelWidth = size.width - contentX - 12;
    const double panelHeight = size.height - 24;
    constexpr double tabWidth = 150, tabHeight = 44;
    const double offset = tabOffset(open, chrome->leading());
    const auto titles = tabTitles(model.section.get());
    const int chosen = model.chosenTab();

    // Where each tab is drawn, in the panel's coordinates: the chosen one is the panel's own tab,
    // the others stand a little inside their place on backings of their own. A tab takes the
    // pointer there and nowhere else, so the title strip above and the gaps between the tabs
    // answer as the strip.
    const auto tabBox = [&](int i) {
        // With the sidebar open and tab 0 chosen, tab 0 is at x 0, 150 by 44, and tab 1 at x 153,
        // y 4, 144 by 40.
        const double x = offset + i * tabWidth;
        return i == chosen ? Rect{x, 0, tabWidth, tabHeight} : Rect{x + 3, 4, tabWidth - 6, tabHeight - 4};
    };
    std::vector<AnyView> layers;
    for (int i = 0; i < int(titles.size()); ++i) {
        if (i == chosen) continue;
        const Rect box = tabBox(i);
        layers.push_back(UnevenRoundedRectangle({.topLeft = PanelTab::kCornerRadius, .topRight = PanelTab::kCornerRadius})
                             .fill(withOpacity(Glass::panel, 0.35))
                             .overlay(UnevenRoundedRectangle({.topLeft = PanelTab::kCornerRadius, .topRight = PanelTab::kCornerRadius}).stroke(Glass::panelEdge, {.lineWidth = 1}))
                             .frame(Frame::size(box.width, box.height))
                             .offset(box.x, box.y)
                             .transition(Transition::opacity())
                             .accessibilityHidden(true)
                             .id("backing-" + std::to_string(i)));
    }
    // The panel's outline includes the chosen tab, so the tab joins the page without a seam. For
    // the third wallpaper tab with the sidebar open it starts at 0 + 2 * 150 = 300.
    const Shape panel = TabbedPanelShape{.tabOffset = offset + chosen * tabWidth, .tabWidth = tabWidth, .tabHeight = tabHeight, .radius = PanelTab::kCornerRadius}.shape();
    // Fill and outline let the pointer through; otherwise the panel's shape would take clicks
    // meant for what lies beneath it.
    layers.push_back(panel.fill(withOpacity(Glass::panel, 0.6)).allowsHitTesting(false));
    layers.push_back(panel.stroke(Glass::panelEdge, {.lineWidth = 1, .cap = LineCap::butt, .join = LineJoin::miter, .miterLimit = 10})
                         .allowsHitTesting(false));
    const auto animation = model.panelAnimation();
    for (int i = 0; i < int(titles.size()); ++i) {
        // The action runs long after this pass, so it needs its own Model; the handles inside
        // still reach the live state.
        const Model copy = model;
        // Shortcuts count from 1, so index 0 answers to Ctrl+Alt+1. The id uses the title and not
        // the index: "Presets" and "Interactive" are both second tabs, yet remain different views
        // when the section changes.
        layers.push_back(AnyView(PanelTab{.title = titles[std::size_t(i)],
                                          .isSelected = i == chosen,
                                          .isOnly = titles.size() == 1,
                                          .shortcut = std::to_string(i + 1),
                                          .action = [copy, i, animation] {
                                              withAnimation(animation, [&] { copy.chooseTab(i); });
                                          }})
                             .frame(Frame::size(tabBox(i).width, tabBox(i).height))
                             .offset(tabBox(i).x, tabBox(i).y)
                             .id("tab-" + titles[std::size_t(i)]));
    }
    WeatherSettings* settings = this->settings;
    // The window's own buttons at the right end of the title strip keep the corner: the switch
    // stands left of them.
    const auto& trailing = chrome->buttons().trailing;
    // Zero without trailing buttons, which leaves the switch's right end 8 pt inside the panel;
    // otherwise the buttons' width and inset are kept free as well.
    const double trailingButtons = trailing.empty() ? 0 : WindowButtons::width(trailing.size()) + WindowButtons::kInset;
    layers.push_back(AnyView(AppearanceSwitch{.isDark = Binding<bool>([settings] { return settings->darkAppearance(); },
                                                                      [settings](const bool& dark) { settings->setDarkAppearance(dark); })})
                         .frame({.height = tabHeight}, Align::trailing())
                         .frame({.width = panelWidth - 8 - trailingButtons, .height = tabHeight}, Align::trailing()));

    const auto proMotion = model.confirmingProMotion;
    const auto uninstall = model.confirmingUninstall;
    // What a page gets to work with: the tabs as values for this pass, the two confirmation flags
    // as bindings so a page can raise a dialog over the whole window, and open() to switch
    // sections.
    const SettingsPageContext context{
        .settings = settings,
        .weatherTab = model.weatherTab.get(),
        .wallpaperTab = model.wallpaperTab.get(),
        .confirmingProMotion = Binding<bool>([proMotion] { return proMotion.get(); },
                                             [proMotion](const bool& value) { proMotion.set(value); }),
        .confirmingUninstall = Binding<bool>([uninstall] { return uninstall.get(); },
                                             [uninstall](const bool& value) { uninstall.set(value); }),
        .open = model.open(),
    };
    const SettingsSection section = model.section.get();
    // The id follows the section, so a switch replaces the page instead of updating it, and the
    // transition runs: the new page moves 4 pt and fades in while the old one just fades out. The
    // surrounding stack lets the two overlap meanwhile.
    AnyView page = ZStack(Align::topLeading(), {pages.page(section, context)
                                                    .id(std::string(rawValue(section)))
                                                    .transition(Transition::asymmetric(
                                                        Transition::offset(0, 4).combined(Transition::opacity()),
                                                        Transition::opacity()))})
                       .frame(Frame::fill(), Align::topLeading());
    // The page area starts below the tabs and is lower by their height: a 700 high layout gives a
    // 676 high panel and a 632 high page. Clipping keeps a taller page from drawing past that
    // area.
    layers.push_back(page.padding({.top = 16, .leading = 20, .bottom = 20, .trailing = 20})
                         .frame(Frame::size(panelWidth, panelHeight - tabHeight), Align::topLeading())
                         .clipped()
                         .offset(0, tabHeight));
    return ZStack(Align::topLeading(), std::move(layers))
        .frame(Frame::size(panelWidth, panelHeight), Align::topLeading())
        .offset(contentX, 12)
        .animation(animation, open);
}

} // namespace tessaly
