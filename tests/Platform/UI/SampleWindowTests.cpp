/*
 * Renders a small panel of controls to bitmaps, and checks which hooks a view host calls on a
 * surface drawn elsewhere. The panel is measured once in a host, then rendered at scales 1 and 2
 * in light and dark; each bitmap must match the measured size times the scale and show the page
 * colour of its appearance. The second test takes one host through sizing, hiding and removal
 * while the surface logs its calls as text, and compares the whole log at the end.
 */
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Hosted.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "tests/Platform/UI/ViewTestSupport.hpp"
#include "tests/Support/KeptPictures.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tessaly::platform {
namespace {

// The light value comes first, the dark one second; the render test relies on their red levels,
// 242 and 28.
const DynamicColor kPage{Color::rgb8(242, 242, 247), Color::rgb8(28, 28, 32)};
const DynamicColor kInk{Color::rgb8(20, 20, 24), Color::rgb8(236, 236, 240)};
const DynamicColor kWell{Color::black(0.06f), Color::white(0.08f)};
const Color kAccent = Color::rgb8(64, 132, 255);

// Being lit changes only the colours, while pressing changes the scale and disabling the opacity,
// so the three can show together.
struct KeyStyle {
    bool lit = false;
    AnyView makeBody(const ButtonConfiguration& c) const {
        return c.label.font(Font::system(12, FontWeight::semibold))
            .foreground(lit ? ShapeStyle(Color::white()) : ShapeStyle(kInk))
            .padding({.top = 6, .leading = 12, .bottom = 6, .trailing = 12})
            .background(RoundedRectangle(8).fill(lit ? ShapeStyle(kAccent) : ShapeStyle(kWell)))
            .overlay(RoundedRectangle(8).strokeBorder(Color::white(0.25f), {.lineWidth = 1}))
            .scaleEffect(c.isPressed ? 0.96 : 1)
            .opacity(c.isEnabled ? 1 : 0.4);
    }
};

// A few controls as a settings section would use them.
struct SampleWindow {
    AnyView body(ViewContext& cx) const {
        // Starts true, so a still render shows the first button lit. The second button's action
        // keeps its own copy of this handle because it runs after body has returned.
        auto on = cx.state<bool>(true);
        return VStack(HAlign::leading, 12, {
            HStack(VAlign::firstTextBaseline, 8, {
                Symbol("cloud.rain.fill").font(Font::system(18, FontWeight::semibold)).foreground(kAccent),
                Text("Weather").font(Font::system(20, FontWeight::bold)).accessibilityHeader(),
                Spacer(8),
                Text("12°").font(Font::rounded(20, FontWeight::bold).withTabularDigits()),
            }),
            Text("Rain on the desktop · drops run down the windows × 3 …")
                .font(Font::system(11.5))
                .foreground(ShapeStyle(kInk))
                .opacity(0.7)
                .lineLimit(2),
            HStack(VAlign::center, 8, {
                Button(HStack(VAlign::center, 5, {Symbol("heart.fill"), Text("Favourite")}), [] {}).style(KeyStyle{.lit = on.get()}),
                Button("Off", [on] { on.set(!on.get()); }).style(KeyStyle{}),
                Button("Later", [] {}).style(KeyStyle{}).disabled(true),
            }),
            RoundedRectangle(10)
                .fill(ConicGradientStyle{{{0, kAccent}, {0.5, Color::rgb8(255, 120, 160)}, {1, kAccent}}})
                .frame({.height = 24})
                .shadow({.color = Color::black(0.3f), .radius = 6, .y = 3}),
        })
            .padding(20)
            .frame({.width = 320}, Align::topLeading())
            .background(RoundedRectangle(16).fill(kPage))
            .foreground(ShapeStyle(kInk));
    }
};

TEST(SampleWindow, RendersAtOneAndTwoTimesInLightAndDark) {
    const tessaly::testing::TemporaryDirectory folder;
    Size natural;
    {
        // The host is declared after the scope, so it is destroyed before the loop it was given;
        // both are gone before the rendering starts.
        ManualMainLoopScope scope;
        ViewHost host(AnyView(SampleWindow{}), {}, scope.loop());
        natural = host.sizeThatFits({});
    }
    ASSERT_EQ(natural.width, 320);
    for (double scale : {1.0, 2.0}) {
        for (ColorScheme appearance : {ColorScheme::light, ColorScheme::dark}) {
            const Bitmap bitmap = renderImage(AnyView(SampleWindow{}), {.scale = scale, .appearance = appearance});
            // Part pixels round up: a height of 150.3 points would need 151 pixels at scale 1 and
            // 301 at scale 2.
            ASSERT_EQ(bitmap.width(), int(std::ceil(natural.width * scale)));
            ASSERT_EQ(bitmap.height(), int(std::ceil(natural.height * scale)));
            // The page colour of the appearance fills the middle of the left margin.
            const Rgba8 page = unpremultiplied(bitmap.pixel(int(10 * scale), bitmap.height() / 2));
            EXPECT_EQ(page.a, 255);
            // The wide bounds tell 242 from 28 without pinning the exact colour; a render that
            // ignored the appearance would fail in one of the two.
            if (appearance == ColorScheme::light) EXPECT_GT(page.r, 200);
            else EXPECT_LT(page.r, 60);
            const std::string name = std::string(appearance == ColorScheme::light ? "light" : "dark") + "@" +
                                     std::to_string(int(scale)) + "x.png";
            writeImageFile(folder / ("sample-window-" + name), bitmap, ImageFormat::png);
            tessaly::testing::keepPicture("sample-window-" + name, bitmap);
            const Bitmap decoded = decodeImageFile(folder / ("sample-window-" + name));
            EXPECT_EQ(decoded.width(), bitmap.width());
        }
    }
}

// A surface drawn elsewhere: records the hooks it got and shows a solid picture.
struct RecordingSurface : HostedSurface {
    std::vector<std::string> calls;
    std::shared_ptr<Bitmap> picture = std::make_shared<Bitmap>(4, 4);
    void make() override { calls.push_back("make"); }
    // Sizes and scales are cut to whole numbers in the log, so 40.5 would read as 40.
    void update(Size size, double scale) override {
        calls.push_back("update " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)) + "@" +
                        std::to_string(int(scale)));
    }
    // One hook logs two different words, so the log shows the direction of each change.
    void setPaused(bool paused) override { calls.push_back(paused ? "pause" : "resume"); }
    void dismantle() override { calls.push_back("dismantle"); }
    std::shared_ptr<const Bitmap> contents() const override { return picture; }
};

TEST(HostedSurfaces, GetTheirLifecycleSizeAndVisibility) {
    ManualMainLoopScope scope;
    auto surface = std::make_shared<RecordingSurface>();
    surface->picture->fill(premultiplied(Rgba8{0, 255, 0, 255}));
    Environment environment;
    // Shows up as the @2 in the expected log, where the size stays 40x30 in points rather than
    // 80x60.
    environment.displayScale = 2;
    ViewHost host(Hosted(surface).frame({.width = 40, .height = 30}), environment, scope.loop());
    host.setSize({40, 30});
    const auto& list = host.displayList();
    // Must stop the test on failure, since the next line reads the first record.
    ASSERT_EQ(list.records.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ImageRecord>(list.records[0]));
    // Repeats the size already set; the expected log holds a single update, so this must add none.
    host.setSize({40, 30});
    environment.isVisible = false;
    host.setEnvironment(environment);
    host.update();
    // Takes the surface out of the tree; the test's own shared pointer keeps it alive so that its
    // log can still be read.
    host.setRoot(EmptyView());
    host.update();
    // The order counts as well as the content: pause is expected twice, and dismantle comes last.
    EXPECT_EQ(surface->calls, (std::vector<std::string>{"make", "update 40x30@2", "resume", "pause", "pause", "dismantle"}));
}

} // namespace
} // namespace tessaly::platform
