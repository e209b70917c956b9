/*
 * Checks how a scene's picture file becomes a GPU texture: first from a compressed container with
 * the same stem, then from the picture itself, and through a queue for files that a frame asks
 * for. The fixture points the resolve hook at a temporary folder and records the names it is asked
 * for, so a test writes files, asks for a texture, then compares texels and lookups. The hook is
 * static state that outlives a test: SetUp installs it and TearDown clears it, before the fixture
 * captured by its lambda is destroyed.
 */
#include "TessalyEngine/Scenes/SceneAssets.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/GpuFaults.hpp"
#include "Platform/Gpu/SamplerState.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Platform/Gpu/GpuTestSupport.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyEngine/Scenes/AstcMipsFixtures.hpp"
#include "tests/TessalyEngine/Scenes/FlatScene.hpp"
#include "TessalyEngine/Scenes/Common/SceneTextureFiles.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <fstream>
#include <map>

namespace tessaly {
namespace {

using namespace tessaly::testing;
using platform::Bitmap;
using platform::BitmapFormat;
using platform::MainLoop;
using platform::Rgba8;

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// opened on the next line. Opening truncates an existing file, which lets a loop replace one
// container with another.
void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The default format is straight alpha: {255, 0, 0, 128} means full red at half opacity, not red
// already multiplied by its alpha.
Bitmap filled(int width, int height, Rgba8 colour, BitmapFormat format = {
                  .layout = platform::PixelLayout::rgba, .alphaMode = platform::AlphaMode::straight}) {
    Bitmap bitmap(width, height, format);
    bitmap.fill(colour);
    return bitmap;
}

// Scene files in a folder, found through the hook; remembers every name asked for.
class SceneAssetsTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        SceneAssets::setResolve([this](const std::string& scene, const std::string& file)
                                    -> std::optional<std::filesystem::path> {
            // Recorded before the existence check, so names that are not found are listed too.
            asked.push_back(scene + "/" + file);
            // The scene's name is left out of the path: the scenes of a test share one folder.
            const auto path = folder / file;
            if (!std::filesystem::exists(path)) return std::nullopt;
            return path;
        });
    }
    void TearDown() override { SceneAssets::setResolve(nullptr); }

    // The texel at (0, 0) of a level, fetched by a shader (compressed textures cannot be read
    // back directly).
    Rgba8 fetch(const std::shared_ptr<Texture>& texture, int level) {
        // Both stages sit in one string, each behind an #ifdef of its entry point. The vertices
        // come from gl_VertexID alone: 0, 1 and 2 give p = (0, 0), (2, 0) and (0, 2), so clip
        // positions (-1, -1), (3, -1) and (-1, 3). That one triangle covers the whole target
        // without a vertex buffer.
        static const char* source = R"(
#ifdef full_vertex
void full_vertex() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef level_fragment
layout(std140, TESSALY_BUFFER(0)) uniform Level { ivec4 level; };
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D picture;
layout(location = 0) out vec4 result;
void level_fragment() { result = texelFetch(picture, ivec2(0, 0), level.x); }
#endif
)";
        auto pipeline = makePipeline(source, "full_vertex", "level_fragment",
                                     {.pixelFormat = PixelFormat::rgba8Unorm});
        auto target = makeTarget(PixelFormat::rgba8Unorm, 1, 1);
        auto commands = queue->makeCommandBuffer();
        auto encoder = commands->makeRenderCommandEncoder(clearingPass(target));
        encoder->setRenderPipelineState(pipeline);
        // A std140 ivec4 takes 16 bytes, so the level is padded to four integers.
        const std::int32_t levelUniform[4] = {level, 0, 0, 0};
        encoder->setFragmentBytes(std::as_bytes(std::span(levelUniform)), 0);
        encoder->setFragmentTexture(texture, 0);
        // texelFetch names its texel and level directly and does not filter, so a default sampler
        // will do.
        encoder->setFragmentSamplerState(device->makeSamplerState({}), 0);
        encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commands->commit();
        // The target may be read only once the GPU has finished writing it.
        commands->waitUntilCompleted();
        return target->readBitmap().pixel(0, 0);
    }

    TemporaryDirectory folder;
    // One "scene/file" entry for each lookup, in call order. It keeps growing within a test, so a
    // test that compares it step by step clears it first.
    std::vector<std::string> asked;
};

TEST(SceneAssets, ContainerNamesReplaceTheLastExtension) {
    struct Case { const char* file; const char* container; };
    // Only the text from the last dot on is replaced, so "rocks.v2.jpg" keeps its ".v2"; a name
    // without a dot gets the extension appended.
    for (const Case c : {Case{"leaves.png", "leaves.astcmips"}, Case{"noise", "noise.astcmips"},
                         Case{"rocks.v2.jpg", "rocks.v2.astcmips"}})
        EXPECT_EQ(SceneAssets::containerName(c.file), c.container) << c.file;
}

TEST_F(SceneAssetsTest, ContainersUploadEveryLevel) {
    ASSERT_TRUE(device->supportsAstc());
    // One flat colour for each level, so a level uploaded to the wrong place shows up as a wrong
    // colour. The last one has zero alpha, which shows that alpha gets through as well.
    const std::vector<Rgba16> colours = {
        {0xffff, 0, 0}, {0, 0xffff, 0}, {0, 0, 0xffff}, {0xffff, 0xffff, 0xffff, 0}};
    // 16 by 4 texels could have five levels (widths 16, 8, 4, 2, 1). The payload holds four, and
    // the texture must report those four.
    writeFile(folder / "stone.astcmips", astcContainer(astcPayload(16, 4, 4, false, colours)));
    writeFile(folder / "glow.astcmips", astcContainer(astcPayload(8, 8, 1, true, colours)));

    const auto stone = SceneAssets::texture(device, "zen-garden", "stone.png", false);
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->pixelFormat(), PixelFormat::astc_4x4_ldr);
    EXPECT_EQ(stone->mipmapLevelCount(), 4);
    const Rgba8 expected[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 0}};
    for (int level = 0; level < 4; ++level)
        EXPECT_TRUE(pixelNear(fetch(stone, level), expected[level], 1)) << "level " << level;
    // The container was found and accepted, so the picture's own name is not looked up.
    EXPECT_EQ(asked, std::vector<std::string>{"zen-garden/stone.astcmips"});

    const auto glow = SceneAssets::texture(device, "cosmos", "glow.png", true);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->pixelFormat(), PixelFormat::astc_4x4_srgb);
    // A container's level count is kept: 8 by 8 texels could have four levels, but none are
    // generated here.
    EXPECT_EQ(glow->mipmapLevelCount(), 1);
}

TEST_F(SceneAssetsTest, RefusedContainersFallBackToThePicture) {
    writeFile(folder / "leaves.png", platform::encodeImage(filled(4, 4, {10, 200, 30, 255}),
                                                          platform::ImageFormat::png));
    struct Case {
        const char* name;
        Bytes container;
        bool colour;
    };
    // The file name stays the same and one thing is wrong in each row. In the last, 4 by 4 texels
    // have three levels (4, 2, 1), so five are too many.
    const Case cases[] = {
        {"an sRGB container asked for linear data", astcContainer(astcPayload(4, 4, 1, true)), false},
        {"a linear container asked for colour", astcContainer(astcPayload(4, 4, 1, false)), true},
        {"a damaged container", astcContainer(astcPayload(4, 4, 1, true), 999), true},
        {"more levels than the picture has", astcContainer(astcPayload(4, 4, 5, true)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the container of the previous case; the picture beside it stays as it is.
        writeFile(folder / "leaves.astcmips", c.container);
        asked.clear();
        const auto texture = SceneAssets::texture(device, "leaf-wind", "leaves.png", c.colour);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->pixelFormat(),
                  c.colour ? PixelFormat::rgba8Unorm_srgb : PixelFormat::rgba8Unorm);
        // The order matters: the container is tried first, and the picture only after the
        // container was refused.
        EXPECT_EQ(asked, (std::vector<std::string>{"leaf-wind/leaves.astcmips", "leaf-wind/leaves.png"}));
        // PNG is lossless and the stored bytes are read back, so no tolerance is needed in either
        // format.
        EXPECT_TRUE(pixelNear(texture->readBitmap().pixel(3, 3), {10, 200, 30, 255}, 0));
    }
}

TEST_F(SceneAssetsTest, PicturesKeepStraightAlphaAndGetEveryMipLevel) {
    writeFile(folder / "veil.png", platform::encodeImage(filled(8, 4, {255, 0, 0, 128}),
                                                        platform::ImageFormat::png));
    writeFile(folder / "sand.jpg", platform::encodeImage(filled(8, 8, {200, 180, 150, 255}),
                                                        platform::ImageFormat::jpeg));
    const auto veil = SceneAssets::texture(device, "zen-garden", "veil.png", true);
    ASSERT_NE(veil, nullptr);
    // 8 by 4 halves to 4 by 2, 2 by 1 and 1 by 1, which makes four levels.
    EXPECT_EQ(veil->mipmapLevelCount(), 4);
    // A colour multiplied by its alpha on the way in would show a red near 128 here.
    EXPECT_EQ(veil->readBitmap(platform::AlphaMode::straight).pixel(5, 2), (Rgba8{255, 0, 0, 128}));
    // The levels below are filled from level 0 on the GPU: a flat picture stays flat.
    std::array<std::uint8_t, 4> smallest{};
    // Level 3 is a single texel of four bytes, hence the row length of 4.
    veil->getBytes(smallest.data(), 4, platform::GpuRegion::make2D(0, 0, 1, 1), 3);
    EXPECT_TRUE(pixelNear({smallest[0], smallest[1], smallest[2], smallest[3]}, {255, 0, 0, 128}, 1));

    const auto sand = SceneAssets::texture(device, "zen-garden", "sand.jpg", true);
    ASSERT_NE(sand, nullptr);
    const Bitmap texels = sand->readBitmap(platform::AlphaMode::straight);
    // JPEG carries no alpha, so the texels must come out opaque. The colours are not compared,
    // since JPEG is lossy.
    for (int y = 0; y < texels.height(); ++y)
        for (int x = 0; x < texels.width(); ++x) ASSERT_EQ(texels.pixel(x, y).a, 255);

    EXPECT_EQ(SceneAssets::texture(device, "zen-garden", "missing.png", true), nullptr);
    // Unlike the missing file, this one is found but cannot be decoded; both end in a null
    // texture.
    writeFile(folder / "broken.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    EXPECT_EQ(SceneAssets::texture(device, "zen-garden", "broken.png", true), nullptr);
    // veil.png is still in the folder, but without a hook there is no way to find it.
    SceneAssets::setResolve(nullptr);
    EXPECT_EQ(SceneAssets::texture(device, "zen-garden", "veil.png", true), nullptr);
}

// Files a frame of a scene asks for on a real clock are read on a queue: the frame goes without
// them, and once they have come the scene is told to draw again, once a file however often it
// asked; a file that cannot be read is remembered as missing. For a scene without a host they
// load at once.
TEST_F(SceneAssetsTest, FilesAFrameAsksForArriveLaterAndTheSceneIsToldToDraw) {
    writeFile(folder / "veil.png", platform::encodeImage(filled(8, 4, {255, 0, 0, 128}),
                                                        platform::ImageFormat::png));
    writeFile(folder / "broken.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    ASSERT_EQ(MainLoop::shared().clockKind(), MainLoop::ClockKind::real);
    platform::NotificationCenter centre;
    FlatScene scene(100, 100, {}, 1);
    scene.setHost(MainLoop::shared(), centre);
    int told = 0;
    // The observer listens for this scene's notifications only and writes to told through a
    // reference, so told has to be declared before it.
    const auto observer = centre.addObserver(std::string(sceneNeedsDrawing), &scene,
                                             [&](const platform::Notification&) { ++told; });

    SceneTextureFiles files(device, "zen-garden");
    EXPECT_EQ(files.request("veil.png", true, scene), nullptr);
    EXPECT_EQ(files.request("veil.png", true, scene), nullptr);
    EXPECT_EQ(files.request("broken.png", true, scene), nullptr);
    EXPECT_EQ(files.request("missing.png", true, scene), nullptr);
    // A name the hook cannot find counts as missing as soon as request returns. broken.png does
    // exist, so that it is bad comes out only when it is read, and it is checked after the loop
    // has run.
    EXPECT_TRUE(files.missing().contains("missing.png"));
    EXPECT_TRUE(files.isLoading());
    // The main loop has to run for the files to arrive; the limit turns a load that never ends
    // into a failure.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !files.isLoading(); }, 30));
    // Four requests make two notifications: one for veil.png, though it was asked for twice, and
    // one for broken.png, whose failure also ends a load. missing.png never became a load.
    EXPECT_EQ(told, 2);
    const auto veil = files.request("veil.png", true, scene);
    ASSERT_NE(veil, nullptr);
    EXPECT_EQ(veil->mipmapLevelCount(), 4);
    EXPECT_EQ(veil->readBitmap(platform::AlphaMode::straight).pixel(5, 2), (Rgba8{255, 0, 0, 128}));
    EXPECT_TRUE(files.missing().contains("broken.png"));
    EXPECT_EQ(files.request("broken.png", true, scene), nullptr);
    // Asking again for a file known to be bad must not start another read.
    EXPECT_FALSE(files.isLoading());

    FlatScene unhosted(100, 100, {}, 2);
    SceneTextureFiles now(device, "zen-garden");
    EXPECT_NE(now.request("veil.png", true, unhosted), nullptr);
    EXPECT_FALSE(now.isLoading());
}

TEST_F(SceneAssetsTest, DisplayP3PicturesAreConvertedToSrgb) {
    const Bitmap p3 = filled(2, 2, {40, 180, 90, 255},
                             {.layout = platform::PixelLayout::rgba,
                              .alphaMode = platform::AlphaMode::straight,
                              .colorSpace = platform::ColorSpace::displayP3});
    const Rgba8 expected = platform::convertedToSRGB(p3).pixel(0, 0);
    // Guards the test itself: if the conversion left this colour alone, the last check would pass
    // even with no conversion done.
    ASSERT_NE(expected, p3.pixel(0, 0));
    const auto texture = SceneAssets::pictureTexture(device, p3, true);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->readBitmap(platform::AlphaMode::straight).pixel(1, 1), expected);
}

TEST_F(SceneAssetsTest, WithoutGpuWorkForMipLevelsATextureHasLevelZeroOnly) {
    // The fault is in force while the texture is made, so there is no command buffer with which to
    // fill lower levels.
    const platform::GpuFaultScope faults({.noCommandBuffer = true});
    const auto texture = SceneAssets::pictureTexture(device, filled(8, 8, {1, 2, 3, 255}), false);
    ASSERT_NE(texture, nullptr);
    // 8 by 8 texels would otherwise get four levels. Levels that could not be filled must not be
    // part of the texture, or sampling would reach texels that were never written.
    EXPECT_EQ(texture->mipmapLevelCount(), 1);
    EXPECT_EQ(texture->readBitmap(platform::AlphaMode::straight).pixel(7, 7), (Rgba8{1, 2, 3, 255}));
}

} // namespace
} // namespace tessaly
