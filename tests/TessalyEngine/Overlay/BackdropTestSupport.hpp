/*
 * Lets backdrop tests run a wallpaper controller without a real desktop and judge it by what ends
 * up on the virtual screens. SetUp builds the server, the conditions and session, the energy
 * monitor and then the controller, each from those before it. A test writes pictures or scene
 * folders, moves time on with advance, and then reads a display's middle pixel or looks at the
 * scene views and layers. Time comes from a manual clock, but pictures are read in real time, so
 * the two have to be brought together before each step.
 */
#pragma once

// Two virtual screens side by side (200 x 100 points each, scale 1), the energy monitor over
// virtual system conditions and session, and a backdrop controller that draws native scenes from
// the flat test scenes. Pictures and scene folders are written into a temporary folder.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/VirtualSession.hpp"
#include "Platform/System/VirtualSystemConditions.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Virtual/Compositor.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"
#include "TessalyEngine/Overlay/WallpaperView.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyEngine/Scenes/FlatScene.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tessaly::testing {

using platform::Rgba8;

// Compares red, green and blue one by one and ignores alpha. With the default tolerance 249 passes
// for 255 and 248 does not. Some slack is needed because the JPEG stills do not keep their colours
// exactly.
inline ::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance = 6) {
    auto far = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (far(actual.r, expected.r) || far(actual.g, expected.g) || far(actual.b, expected.b))
        return ::testing::AssertionFailure()
               << "(" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b)
               << ") is not near (" << int(expected.r) << ", " << int(expected.g) << ", "
               << int(expected.b) << ")";
    return ::testing::AssertionSuccess();
}

inline const Rgba8 kRed{255, 0, 0, 255};
inline const Rgba8 kGreen{0, 255, 0, 255};
inline const Rgba8 kBlue{0, 0, 255, 255};
inline const Rgba8 kBlack{0, 0, 0, 255};
inline const Rgba8 kDesktop = platform::Compositor::kDesktopColor.toRgba8();

class BackdropTest : public ::testing::Test {
protected:
    static constexpr const char* kLeftKey = "00000000-0000-0000-0000-00000000000A";
    static constexpr const char* kRightKey = "00000000-0000-0000-0000-00000000000B";

    void SetUp() override {
        // A skip returns from SetUp with the pointers still null, and GoogleTest runs TearDown all
        // the same, so TearDown must cope with null members.
        if (!platform::GpuDevice::systemDefault()) GTEST_SKIP() << "no GPU device";
        FlatRendererLog::reset();
        server = platform::VirtualWindowServer::make(scope.loop(), centre);
        server->setScreens({screen(1, 0, kLeftKey), screen(2, 200, kRightKey)});
        conditions = std::make_shared<platform::VirtualSystemConditions>();
        session = std::make_shared<platform::VirtualSession>(server.get());
        energy = EnergyMonitor::make(server, conditions, session);
        controller = WallpaperBackdropController::make(
            server, tessaly::testing::pictureDecoder(), energy, nullptr, {.types = flatSceneTypes(), .renderers = flatRenderers()});
    }

    // The controller goes before the energy monitor it was given. Work still queued on the loop
    // then runs while the server, session and loop exist.
    void TearDown() override {
        controller.reset();
        energy.reset();
        scope.loop().runPending();
    }

    static platform::Screen screen(std::uint32_t id, double x, std::string uuid) {
        platform::Screen s;
        s.frame = s.visibleFrame = {x, 0, 200, 100};
        s.backingScaleFactor = 1;
        s.displayID = id;
        s.uuid = std::move(uuid);
        s.localizedName = "Screen " + std::to_string(id);
        return s;
    }

    // A picture of one colour.
    WallpaperSource picture(const std::string& name, Rgba8 colour) {
        // 40 x 20 has the same 2:1 shape as the 200 x 100 screens, so filling one needs no
        // cropping or bars.
        platform::Bitmap bitmap(40, 20,
                                {platform::PixelLayout::rgba, platform::AlphaMode::straight});
        bitmap.fill(colour);
        const auto path = folder / (name + ".png");
        platform::writeImageFile(path, bitmap, platform::ImageFormat::png);
        return {path, WallpaperSource::Kind::image};
    }

    // A scene folder named after a flat scene type, with a still of one colour. `parent` keeps
    // folders of the same name apart.
    WallpaperSource sceneFolder(const std::string& name, Rgba8 still,
                                const std::string& parent = "a") {
        const auto path = folder / parent / name;
        // The folder must exist first, as an ofstream does not create directories.
        std::filesystem::create_directories(path);
        std::ofstream(path / "scene.json") << "{}";
        platform::Bitmap bitmap(40, 20,
                                {platform::PixelLayout::rgba, platform::AlphaMode::straight});
        bitmap.fill(still);
        platform::writeImageFile(path / "thumb.jpg", bitmap, platform::ImageFormat::jpeg);
        return {path, WallpaperSource::Kind::scene};
    }

    // The middle of a display's composite.
    Rgba8 middle(std::uint32_t displayID) const {
        platform::CompositeRequest request;
        request.displayID = displayID;
        const auto picture = server->composite(request);
        return picture ? picture->pixel(100, 50) : Rgba8{};
    }

    // Null means either that the display shows no scene or that its view is not a NativeSceneView.
    std::shared_ptr<NativeSceneView> nativeScene(const std::string& key) const {
        for (const auto& scene : controller->shownScenes())
            if (scene.key == key) return std::dynamic_pointer_cast<NativeSceneView>(scene.view);
        return nullptr;
    }

    // The scene views on show in a display's window.
    std::size_t sceneLayers(const std::string& key) const {
        const auto view = controller->wallpaperView(key);
        if (!view) return 0;
        const auto content = view->layer()->superlayer();
        return content ? countSceneLayers(*content) : 0;
    }
    // Counts the layer itself and its whole subtree, going on below a match: a parent with two
    // scene layers gives 0 + 1 + 1 = 2.
    static std::size_t countSceneLayers(const platform::Layer& layer) {
        std::size_t count = layer.name() == NativeSceneView::kLayerName ? 1 : 0;
        for (const auto& sublayer : layer.sublayers())
            count += countSceneLayers(*sublayer);
        return count;
    }

    // Lets the displays' pictures being read arrive (they are read on queues, in real time), then
    // moves the manual clock on.
    void advance(double seconds) {
        awaitPictures();
        scope.loop().advance(seconds);
    }
    // A display without a view counts as not reading. Running out of time is recorded as a
    // failure, but the test goes on.
    void awaitPictures() {
        const auto reading = [&] {
            for (const char* key : {kLeftKey, kRightKey})
                if (const auto view = controller ? controller->wallpaperView(key) : nullptr; view && view->isReadingPicture())
                    return true;
            return false;
        };
        EXPECT_TRUE(scope.loop().runUntil([&] { return !reading(); }, 10)) << "a picture was never read";
    }

    // Members are destroyed in reverse order, so the loop, centre and folder outlive what uses
    // them. The session holds a raw pointer to the server and must stay declared after it.
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter centre;
    TemporaryDirectory folder;
    std::shared_ptr<platform::VirtualWindowServer> server;
    std::shared_ptr<platform::VirtualSystemConditions> conditions;
    std::shared_ptr<platform::VirtualSession> session;
    std::shared_ptr<EnergyMonitor> energy;
    std::shared_ptr<WallpaperBackdropController> controller;
};

} // namespace tessaly::testing
