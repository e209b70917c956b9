/*
 * Tests the glass material at three levels: the layer tree that a NativeGlassView builds in
 * layout, the pixels of the SwiftUI-like backdrop view rendered off screen, and the same backdrop
 * composited by a virtual window server. Which layer classes are on offer is state shared by the
 * whole process, so tests that withhold a class rely on the fixture to put it back. Size, radius
 * and parameters are set first, and their effect on the tree is read after layout.
 */
#include "TessalyApp/Glass/NativeGlass.hpp"
#include "TessalyApp/Glass/NativeGlassView.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace platform;

// The reset sits in the destructor so that it also runs when an ASSERT leaves a test early; a
// class left withheld would change the tests that follow in the same process.
struct NativeGlassTest : ::testing::Test {
    ~NativeGlassTest() override { NativeGlass::resetOfferedClasses(); }
};

TEST_F(NativeGlassTest, BuildsTheTreeWithTheRadiusInUse) {
    ASSERT_TRUE(NativeGlass::isAvailable());
    NativeGlassView view;
    view.setFrameSize({200, 40});
    view.layout();
    ASSERT_TRUE(view.tree());
    // No radius was set, so the size limits it: half of the height 40 is 20, while the 300 by 300
    // frame further down has room for the full 24.
    EXPECT_EQ(view.tree()->radius, 20);
    EXPECT_EQ(view.tree()->highlights.size(), 2u);
    const auto& filter = view.tree()->backdrop->filters.at(0);
    EXPECT_EQ(filter->valueOrder.size(), 52u);
    EXPECT_EQ(filter->number("inputShadowOpacity"), 0.28);
    EXPECT_EQ(view.layer()->sublayers.size(), 1u);
    view.setFrameSize({300, 300});
    view.layout();
    EXPECT_EQ(view.tree()->radius, 24);
}

// Tells apart three kinds of change: size and radius are applied to the existing tree, tiny radius
// changes are ignored, and new parameters build a new tree.
TEST_F(NativeGlassTest, MovesWithoutRebuildingAndRebuildsOnNewParams) {
    NativeGlassView view;
    view.setCornerRadius(20);
    view.setFrameSize({200, 100});
    view.layout();
    view.setFrameSize({210, 100});
    view.layout();
    EXPECT_EQ(view.buildCount(), 1);
    EXPECT_EQ(view.tree()->element->bounds.width, 210);
    // A step of 0.04 from the applied 20 is too small to take over; the next value, 0.1 away from
    // 20, is applied.
    view.setCornerRadius(20.04);
    view.layout();
    EXPECT_EQ(view.tree()->radius, 20);
    view.setCornerRadius(20.1);
    view.layout();
    EXPECT_DOUBLE_EQ(view.tree()->radius, 20.1);
    // Setting the parameters already in use must not ask for a layout.
    view.setParams(NativeGlassParams::card);
    EXPECT_FALSE(view.needsLayout());
    NativeGlassParams tinted = NativeGlassParams::card;
    tinted.faceTint = Color::rgb(1, 0, 0, 0.1f);
    view.setParams(tinted);
    view.layout();
    // The count goes from 1 to 2 for the tint alone, so neither the resize nor the radius 20.1
    // rebuilt the tree.
    EXPECT_EQ(view.buildCount(), 2);
    // The rebuilt tree has to replace the old one; a count of 2 would mean both are drawn.
    EXPECT_EQ(view.layer()->sublayers.size(), 1u);
}

TEST_F(NativeGlassTest, MissingClassesMakeTheMaterialUnavailableOrSimpler) {
    // A view that was never given a size builds no tree, even with the classes on offer.
    NativeGlassView empty;
    empty.layout();
    EXPECT_FALSE(empty.tree());
    EXPECT_TRUE(empty.layer()->sublayers.empty());

    // These two classes are optional: without them the tree still stands, with a plain layer as
    // its root and no delegate on the element.
    NativeGlass::setClassOffered("tessaly.SDFWrapperLayer", false);
    NativeGlass::setClassOffered("tessaly.SDFElementDelegate", false);
    NativeGlassView plain;
    plain.setFrameSize({100, 100});
    plain.layout();
    ASSERT_TRUE(plain.tree());
    EXPECT_EQ(plain.tree()->root->className, "layer");
    EXPECT_FALSE(plain.tree()->element->hasDelegateClass);

    // The backdrop class is required. A fresh view is used because the earlier one already holds a
    // tree.
    NativeGlass::setClassOffered("tessaly.BackdropLayer", false);
    EXPECT_FALSE(NativeGlass::isAvailable());
    NativeGlassView missing;
    missing.setFrameSize({100, 100});
    missing.layout();
    EXPECT_FALSE(missing.tree());
}

} // namespace
} // namespace tessaly

#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "TessalyApp/Glass/NativeGlassBackdrop.hpp"

namespace tessaly {
namespace {

TEST_F(NativeGlassTest, BackdropDrawsTheMaterialOnlyWhenAvailable) {
    const auto render = [] {
        return renderImage(ZStack({Rectangle().fill(Color::rgb8(60, 60, 60)),
                                   AnyView(NativeGlassBackdrop{.cornerRadius = 20}).padding(20)}),
                           {.size = Size{200, 120}});
    };
    const Bitmap available = render();
    NativeGlass::setClassOffered("tessaly.Filter", false);
    const Bitmap missing = render();
    // The padding of 20 leaves the glass 160 by 80, so (100, 60) is its centre, and the row 22
    // read next lies 2 points inside its top rim.
    EXPECT_EQ(missing.pixel(100, 60), (Rgba8{60, 60, 60, 255})) << "nothing drawn without the material";
    EXPECT_NE(available.pixel(100, 22), missing.pixel(100, 22)) << "the rim and highlight show";
}

} // namespace
} // namespace tessaly

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/Windowing/CompositeRequest.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"

namespace tessaly {
namespace {

// A sharp black-and-white edge at x = 100 with the glass over the middle; the glass reads what
// is drawn before it.
AnyView glassOverEdge(NativeGlassParams params) {
    // With no spacing the two rectangles share the width of 200 equally. The glass covers x from
    // 20 to 180, so both probe points lie under it.
    return AnyView(ZStack({HStack(VAlign::center, 0.0, {Rectangle().fill(Color::black()), Rectangle().fill(Color::white())}),
                           AnyView(NativeGlassBackdrop{.cornerRadius = 20, .params = params}).padding(20)}));
}

// How the picture looks 3 points left of the edge and 40 points left of it, half way down.
struct EdgeProbe {
    int nearEdge, farFromEdge;
};

// The callback takes points from the top left of the picture, which keeps scale and window
// position out of the probe. Red alone is enough because the scene is black and white.
EdgeProbe probe(const std::function<Rgba8(double, double)>& seen) {
    return {seen(97, 60).r, seen(60, 60).r};
}

TEST_F(NativeGlassTest, GlassBlursWhatLiesBehindItOffScreenAndOnTheScreen) {
    NativeGlassParams blurred = NativeGlassParams::card;
    blurred.backdropBlurRadius = 20;
    const auto offscreen = [](NativeGlassParams params) {
        const Bitmap picture = renderImage(glassOverEdge(params), {.size = Size{200, 120}, .scale = 2});
        return probe([&](double x, double y) { return unpremultiplied(picture.pixel(int(x * 2), int(y * 2))); });
    };
    const auto onScreen = [](NativeGlassParams params) {
        MainLoop loop{MainLoop::ClockKind::manual};
        NotificationCenter center;
        const auto server = VirtualWindowServer::make(loop, center);
        const auto hosting = HostingWindow::make(server, {100, 100, 200, 120}, glassOverEdge(params));
        // The window must be in front and its content drawn before the composite is asked for, or
        // the picture would not hold the scene.
        hosting->window()->orderFront();
        hosting->displayIfNeeded();
        CompositeRequest request;
        request.displayID = VirtualWindowServer::kDefaultDisplayID;
        const Bitmap picture = *server->composite(request);
        // Window frames count y from the bottom and the bitmap from the top: on a display 982
        // points high the window's top edge is at 982 - 220 = 762. At two pixels per point, probe
        // point (97, 60) is pixel (394, 1644).
        const double top = 982 - (100 + 120);
        return probe([&](double x, double y) {
            return unpremultiplied(picture.pixel(int((100 + x) * 2), int((top + y) * 2)));
        });
    };
    // Both ways of drawing are held to the same limits, so a blur that works off screen but not in
    // the window server fails here.
    for (const auto& render : {std::function<EdgeProbe(NativeGlassParams)>(offscreen), std::function(onScreen)}) {
        const EdgeProbe sharp = render(NativeGlassParams::card), soft = render(blurred);
        EXPECT_LT(sharp.nearEdge, 45) << "the card preset does not blur";
        EXPECT_GT(soft.nearEdge, 70) << "the white side bleeds across the edge";
        EXPECT_LT(soft.farFromEdge, 45) << "far from the edge the black stays";
    }
    // Without the material nothing is drawn: the edge stays sharp and untinted.
    NativeGlass::setClassOffered("tessaly.Filter", false);
    // This picture is drawn without a scale of 2, so 97 and 103 are pixels three to each side of
    // the edge, and they must match exactly.
    for (const auto& params : {NativeGlassParams::card, blurred}) {
        const Bitmap picture = renderImage(glassOverEdge(params), {.size = Size{200, 120}});
        EXPECT_EQ(picture.pixel(97, 60), (Rgba8{0, 0, 0, 255}));
        EXPECT_EQ(picture.pixel(103, 60), (Rgba8{255, 255, 255, 255}));
    }
}

} // namespace
} // namespace tessaly
