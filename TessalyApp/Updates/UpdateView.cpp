/*
 * Draws the update window from an UpdateModel. UpdateView::body observes the model and the
 * updater, then stacks a hero picture with title and subtitle over one of two layouts: release
 * notes with a footer for tall phases, or a row of buttons for short ones. Buttons appear for the
 * actions set in the model and call copies of them. Notes pass from the offer's blocks through
 * NoteBlockView, which turns inline Markdown into styled spans. Offscreen rendering swaps the
 * scroll view for clipped content and leaves out the close dot.
 */
#include "TessalyApp/Updates/UpdateView.hpp"

#include "Platform/UI/ActivitySpinner.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/System/UrlOpener.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TessalyApp/AppLinks.hpp"
#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/Glass/CloseDot.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassSurface.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Settings/AppIcon.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Updates/BuildInfo.hpp"
#include "TessalyApp/Updates/UpdateModel.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

using namespace platform;

namespace {

// The host of the changelog's address, shown on the key that opens it.
std::string changelogHost() {
    const auto& site = AppLinks::changelog();
    const auto start = site.find("://");
    const auto host = start == std::string::npos ? site : site.substr(start + 3);
    return host.substr(0, host.find('/'));
}

// `title` is looked up with L() here, so buttons() and installTitle() hand over the English text
// untranslated.
AnyView key(const std::string& title, GlassButtonStyle::Kind kind, double height, const std::function<void()>& action) {
    // A copy of the action: pressing may replace the model's actions while it runs.
    return Button(Text(L(title)), [action] {
               if (action) action();
           })
        .style(GlassButtonStyle{.kind = kind, .height = height, .minWidth = 0});
}

// The image's scale is its pixel width over the wanted points, so a bitmap 128 pixels wide shown
// at 64 points has scale 2. When no icon can be had, a rounded square in the accent colour takes
// the same space and label, and the row keeps its layout.
AnyView appIcon(double points, double scale) {
    if (const auto icon = AppIcon::image(points, scale))
        return Image(std::make_shared<const Bitmap>(icon->bitmap), icon->bitmap.width() / points)
            .resizable()
            .frame({.width = points, .height = points})
            .accessibilityLabel("tessaly");
    return RoundedRectangle(points * 0.22)
        .fill(Glass::accent)
        .frame({.width = points, .height = points})
        .accessibilityLabel("tessaly");
}

// The hero's picture, "Wallpapers/floating-island" of the resources (HEIC where shipped, else the
// JPEG the build makes), read once for the life of the process; none when absent.
std::shared_ptr<const Bitmap> heroPicture() {
    // A static local is initialised once, even with several threads calling. A missing or
    // undecodable picture is remembered as null as well and not looked for again; the hero then
    // shows its plain backdrop.
    static const std::shared_ptr<const Bitmap> picture = []() -> std::shared_ptr<const Bitmap> {
        try {
            const auto folder = AppResources::folder() / "Wallpapers";
            for (const char* name : {"floating-island.heic", "floating-island.jpg"})
                if (std::filesystem::is_regular_file(folder / name))
                    return std::make_shared<const Bitmap>(decodeImageFile(folder / name, {.maxPixelSize = 1600}));
        } catch (const std::exception&) {
        }
        return nullptr;
    }();
    return picture;
}

} // namespace

AnyView UpdateHero::body(ViewContext& cx) const {
    const auto shape = RoundedRectangle(18);
    std::vector<AnyView> titleRow = {
        Text(title).font(Font::system(24, FontWeight::bold)).lineLimit(2).minimumScaleFactor(0.8),
    };
    // The spinner is set to the dark appearance whatever the window uses, since it sits on the
    // darkened picture beside white text.
    if (busy) titleRow.push_back(ActivitySpinner().environment([](Environment& env) { env.appearance = ColorScheme::dark; }));
    std::vector<AnyView> texts = {HStack(VAlign::center, 10, std::move(titleRow))};
    if (subtitle)
        texts.push_back(Text(*subtitle).font(Font::system(13.5)).opacity(0.82).lineLimit(3).fixedSize(Axes::vertical));
    const Color shade = Color::rgb8(20, 20, 40);
    // The layers run from back to front: a solid colour, the picture, a shade, then icon and
    // texts. The picture is an overlay on a clear rectangle, so its scaled-to-fill size is clipped
    // and does not stretch the stack. The shade grows from 0.1 to 0.75 opacity towards the bottom,
    // where the white text needs the contrast.
    return ZStack(Align::bottomLeading(),
                  {
                      Rectangle().fill(Color::rgb(27 / 255.0f, 29 / 255.0f, 0.2f)),
                      heroPicture() ? AnyView(Rectangle()
                                                  .fill(Color::clear())
                                                  .overlay(Image(heroPicture(), 1)
                                                               .resizable()
                                                               .interpolation(InterpolationQuality::high)
                                                               .scaledToFill(),
                                                           Align::center())
                                                  .clipped())
                                    : AnyView(Rectangle().fill(Color::clear())),
                      Rectangle().fill(LinearGradientStyle{
                          .stops = {{0, Color{shade.r, shade.g, shade.b, 0.1f}}, {1, Color{shade.r, shade.g, shade.b, 0.75f}}},
                          .start = UnitPoint::top(),
                          .end = UnitPoint::bottom()}),
                      HStack(VAlign::center, 16,
                             {
                                 appIcon(64, cx.environment().displayScale)
                                     .shadow({.color = Color::black(0.35f), .radius = 10, .x = 0, .y = 4}),
                                 VStack(HAlign::leading, 5, std::move(texts))
                                     .foreground(Color::white())
                                     .shadow({.color = Color::black(0.3f), .radius = 8, .x = 0, .y = 1}),
                                 Spacer(0),
                             })
                          .padding({.top = 0, .leading = 24, .bottom = 22, .trailing = 24}),
                  })
        .clipShape(shape)
        .overlay(RoundedRectangle(18).strokeBorder(Glass::previewFrame, {.lineWidth = 1}));
}

// Offscreen, the content is laid out at its own full height, pinned to the top and cut at the
// frame, so what is drawn is the start of the notes without a scroll view.
AnyView NotesScroll::body(ViewContext&) const {
    if (!offscreen) return ScrollView(Axis::vertical, content).scrollIndicators(ScrollIndicators::automatic);
    return ZStack(Align::top(), {Rectangle().fill(Color::clear()), content.fixedSize(Axes::vertical)})
        .frame(Frame::fill(), Align::top())
        .clipped();
}

// Splits one block's inline Markdown into runs of equal style in a single pass. "a **b** c" gives
// "a ", a bold "b" and " c". The markers themselves are dropped; `bold` and `italic` hold the
// state at the current character.
std::vector<NoteBlockView::Run> NoteBlockView::styled(const std::string& markdown) {
    std::vector<Run> runs;
    Run run;
    bool bold = false, italic = false;
    // Closes the current run and starts one with the current flags. Empty runs are not stored, so
    // adjacent markers leave nothing behind.
    const auto flush = [&] {
        if (!run.text.empty()) runs.push_back(run);
        run = Run{.bold = bold, .italic = italic};
    };
    for (std::size_t i = 0; i < markdown.size(); ++i) {
        const char c = markdown[i];
        if (c == '\\' && i + 1 < markdown.size()) {
            // An escaped character is taken as it stands, so "\*" gives a star and toggles
            // nothing. A backslash at the very end has nothing to escape and is kept as text.
            run.text += markdown[++i];
        } else if (c == '*' && i + 1 < markdown.size() && markdown[i + 1] == '*') {
            // The double star is tested before the single one; the other way round it would toggle
            // italic twice. The flush comes before the toggle so that the text so far keeps its
            // old style, and the fresh run then gets the new flag.
            flush();
            bold = !bold;
            run.bold = bold;
            ++i;
        } else if (c == '*') {
            flush();
            italic = !italic;
            run.italic = italic;
        } else if (c == '[') {
            const auto close = markdown.find("](", i);
            const auto end = close == std::string::npos ? std::string::npos : markdown.find(')', close);
            // Without a complete "](" and ")" the bracket is ordinary text, and scanning goes on
            // with the next character.
            if (end == std::string::npos) {
                run.text += c;
                continue;
            }
            flush();
            // For "[a](b)" at 0, `close` is 2 and `end` is 5, so the text is "a" and the link "b".
            // The text between the brackets is taken whole; stars inside it are not read as
            // emphasis.
            Run link{.text = markdown.substr(i + 1, close - i - 1), .bold = bold, .italic = italic,
                     .link = markdown.substr(close + 2, end - close - 2)};
            runs.push_back(std::move(link));
            // Stands on the closing parenthesis, which the loop's increment then steps over.
            i = end;
        } else {
            run.text += c;
        }
    }
    // An emphasis left open is broken Markdown: the text is shown as it was written.
    if (bold || italic) return {Run{.text = markdown}};
    flush();
    return runs;
}

AnyView NoteBlockView::body(ViewContext&) const {
    // Bold and italic runs are set so; links are underlined (the window opens nothing from notes).
    std::string plain;
    // Spans are byte offsets into `plain`, the text without its markers: "a **b** c" becomes "a b
    // c" with one span from 2 to 3. Unstyled runs need no span and take the font and colour set on
    // the whole text below.
    std::vector<TextSpan> spans;
    for (const auto& run : styled(block.text)) {
        const auto start = plain.size();
        plain += run.text;
        if (run.bold || run.italic || run.link)
            spans.push_back({.start = start,
                             .end = plain.size(),
                             .weight = run.bold ? std::optional(FontWeight::bold) : std::nullopt,
                             .italic = run.italic,
                             .underline = run.link.has_value()});
    }
    switch (block.kind) {
    case ReleaseNotes::Block::Kind::heading:
        return StyledText(plain, spans).font(Font::system(16, FontWeight::bold)).foreground(Glass::ink).fixedSize(Axes::vertical);
    case ReleaseNotes::Block::Kind::paragraph:
        return StyledText(plain, spans).font(Font::system(13.5)).foreground(Glass::dim).fixedSize(Axes::vertical);
    case ReleaseNotes::Block::Kind::item:
        // The 5-point dot reports its baseline at 5.5 points from its top, so its lower edge sits
        // half a point above the first line's baseline, and stays with that line when the text
        // wraps.
        return HStack(VAlign::firstTextBaseline, 10,
                      {
                          Circle()
                              .fill(Glass::accent)
                              .frame({.width = 5, .height = 5})
                              .alignmentGuide(VAlign::firstTextBaseline, [](Size size) { return size.height + 0.5; }),
                          StyledText(plain, spans)
                              .font(Font::system(13.5))
                              .foreground(withOpacity(Glass::ink, 0.88))
                              .lineSpacing(2)
                              .fixedSize(Axes::vertical),
                      });
    }
    return EmptyView();
}

// Information-only is tested first, so such an offer reads "Learn more" in any phase, because its
// key opens a page and installs nothing.
std::string UpdateView::installTitle() const {
    const auto& offer = model->offer();
    if (offer && offer->informationOnly) return "Learn more";
    if (model->phase().which == UpdatePhase::Case::ready) return "Install and relaunch";
    return "Install update";
}

// Falls back in steps: the offer's own notes, else a key that opens the changelog, else a sentence
// saying there are none. The block's index serves as its id, which is unique within one offer.
AnyView UpdateView::notes(bool offscreen) const {
    std::vector<AnyView> blocks;
    const auto& offer = model->offer();
    if (offer && !offer->notes.empty()) {
        for (std::size_t i = 0; i < offer->notes.size(); ++i)
            blocks.push_back(AnyView(NoteBlockView{offer->notes[i]}).id(std::to_string(i)));
    } else if (!AppLinks::changelog().empty()) {
        // The action captures a copy of `opener` and not the view, so it does not rely on this
        // view still existing when pressed.
        blocks.push_back(key(L("Read the notes on ") + changelogHost(), GlassButtonStyle::Kind::secondary, 30,
                             [opener = opener] {
                                 if (opener) opener->open(AppLinks::changelog());
                             }));
    } else {
        blocks.push_back(Text(L("No notes came with this version.")).font(Font::system(13)).foreground(Glass::dim));
    }
    const auto card = VStack(HAlign::leading, 10, std::move(blocks))
                          .padding(18)
                          .frame(Frame::fillWidth(), Align::topLeading());
    return VStack(HAlign::leading, 10,
                  {
                      Text(L("What's New"))
                          .textCase(TextCase::uppercase)
                          .font(Font::system(11.5, FontWeight::semibold))
                          .tracking(0.4)
                          .foreground(Glass::dim),
                      glassSurface(AnyView(NotesScroll{.offscreen = offscreen, .content = card}).frame(Frame::fill()),
                                   16, Glass::panel, 0.4),
                  });
}

// The upper part is a status line or the automatic-install switch, depending on whether the phase
// has a status text. Both are 50 points high, so the buttons below do not move when the step
// changes.
AnyView UpdateView::footer(bool offscreen) const {
    const auto& phase = model->phase();
    AnyView first;
    if (const auto status = UpdateText::status(phase)) {
        std::vector<AnyView> row = {Text(*status).font(Font::system(13, FontWeight::medium)).foreground(Glass::ink), Spacer()};
        // A download may have no known fraction and then shows no figure; preparing shows one
        // regardless, with 0 for an absent fraction.
        const bool showsPercent = (phase.which == UpdatePhase::Case::downloading && phase.fraction) ||
                                  phase.which == UpdatePhase::Case::preparing;
        if (showsPercent) {
            double progress = phase.fraction.value_or(0);
            // Written as a negated test so that NaN, which fails every comparison, becomes 0 as
            // well. With the next line -0.1 gives 0 and 1.2 gives 1, the range percent() expects.
            if (!(progress >= 0)) progress = 0;
            progress = std::min(progress, 1.0);
            row.push_back(Text(UpdateText::percent(progress))
                              .font(Font::system(12, FontWeight::medium))
                              .monospacedDigit()
                              .foreground(Glass::dim));
        }
        std::vector<AnyView> lines = {HStack(VAlign::center, std::nullopt, std::move(row))};
        if (phase.which == UpdatePhase::Case::installing)
            lines.push_back(Text(L("tessaly will open again on its own.")).font(Font::system(11.5)).foreground(Glass::dim));
        first = VStack(HAlign::leading, 8, std::move(lines)).frame({.height = 50}, Align::top());
    } else {
        const auto live = updater.lock();
        const bool configured = live && live->updater();
        const auto weak = updater;
        // Both closures hold the updater weakly, so the switch does not keep it alive. Once it is
        // gone the switch reads as off and changes are dropped.
        const Binding<bool> autoInstall(
            [weak] {
                auto strong = weak.lock();
                return strong && strong->automaticallyDownloads();
            },
            [weak](const bool& on) {
                auto strong = weak.lock();
                if (!strong) return;
                // Switching on also switches on automatic checks; switching off leaves the checks
                // as they are.
                if (on) strong->setAutomaticallyChecks(true);
                strong->setAutomaticallyDownloads(on);
            });
        AnyView row = HStack(VAlign::center, 10,
                             {
                                 GlassToggle{.isOn = autoInstall, .label = L("Install updates automatically")},
                                 Text(L("Install updates automatically"))
                                     .font(Font::system(13, FontWeight::medium))
                                     .foreground(Glass::ink),
                                 Spacer(),
                             })
                          .frame({.height = 50});
        // Without a working updater the switch is dimmed and disabled, except offscreen, where it
        // is drawn as if usable.
        if (!configured && !offscreen) row = row.opacity(0.5).disabled(true);
        first = row;
    }
    return VStack(HAlign::leading, 14, {first, buttons()});
}

// The set actions decide the row, not the phase. The spacer puts the skip key at the left and the
// others at the right.
AnyView UpdateView::buttons() const {
    std::vector<AnyView> row;
    const auto& offer = model->offer();
    // A critical offer hides the key even when the driver has set a skip action.
    if (model->skip && !(offer && offer->critical))
        row.push_back(key("Skip this version", GlassButtonStyle::Kind::quiet, 30, model->skip));
    row.push_back(Spacer());
    if (model->cancel) row.push_back(key("Cancel", GlassButtonStyle::Kind::secondary, 36, model->cancel).cancelAction());
    if (model->later) row.push_back(key("Later", GlassButtonStyle::Kind::secondary, 36, model->later).cancelAction());
    if (model->install)
        row.push_back(key(installTitle(), GlassButtonStyle::Kind::primary, 36, model->install).defaultAction());
    // Done gives way to install, so that only one key is the default action.
    if (model->done && !model->install)
        row.push_back(key("Done", GlassButtonStyle::Kind::primary, 36, model->done).defaultAction());
    return HStack(VAlign::center, 8, std::move(row)).frame({.height = 36});
}

// The row for short phases. It offers cancel and done only; install, later and skip are not shown
// here even if set.
AnyView UpdateView::messageButtons() const {
    std::vector<AnyView> row = {Spacer()};
    if (model->cancel) row.push_back(key("Cancel", GlassButtonStyle::Kind::secondary, 36, model->cancel).cancelAction());
    if (model->done) row.push_back(key("Done", GlassButtonStyle::Kind::primary, 36, model->done).defaultAction());
    return HStack(VAlign::center, 8, std::move(row)).frame({.height = 36});
}

AnyView UpdateView::body(ViewContext& cx) const {
    // The action fields are not observed, so new buttons appear with the redraw that a phase or
    // offer change brings.
    cx.observe(*model);
    // Observed too, as the footer's switch reads its state from the updater. The lock may fail,
    // and the window then follows the model alone.
    if (const auto strong = updater.lock()) cx.observe(*strong);
    const bool offscreen = cx.environment().isOffscreen;
    const auto& phase = model->phase();
    const bool tall = phase.isTall();
    std::vector<AnyView> rows = {
        AnyView(UpdateHero{.title = UpdateText::title(phase, model->offer(), model->current()),
                           .subtitle = UpdateText::subtitle(phase, model->offer(), model->current()),
                           .busy = phase.which == UpdatePhase::Case::checking})
            .frame({.height = 196})
            .padding(10),
    };
    if (tall) {
        // The notes fill whatever height the hero and the footer leave.
        rows.push_back(notes(offscreen).padding({.leading = 24, .trailing = 24}).frame(Frame::fill()));
        rows.push_back(footer(offscreen).padding({.top = 16, .leading = 24, .bottom = 22, .trailing = 24}));
    } else {
        rows.push_back(Spacer(0));
        rows.push_back(messageButtons().padding({.leading = 24, .bottom = 22, .trailing = 24}));
    }
    // The hero takes 196 plus 10 of padding on each side, 216 in all. Of the tall 640 the footer
    // takes 16 + 50 + 14 + 36 + 22 = 138, which leaves 286 for the notes. Of the short 288 the
    // buttons take 36 + 22 = 58, and the spacer gets the remaining 14. Changing one of these
    // heights changes what is left for the notes or the spacer.
    AnyView root = VStack(HAlign::center, 0, std::move(rows))
                       .frame({.width = 620, .height = tall ? 640.0 : 288.0})
                       .background(Glass::page)
                       .foreground(Glass::ink);
    // Over the hero's top-right corner, where a Linux title strip's close button sits.
    if (close && !offscreen) root = root.overlay(AnyView(CloseDot{close}).padding({.top = 18, .trailing = 18}), Align::topTrailing());
    return root;
}

} // namespace tessaly
