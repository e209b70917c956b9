/*
 * Checks that textures keep the right texels on their way in and out of the GPU. The texture tests
 * upload known bytes, either directly with replaceRegion or through a buffer and a blit, then read
 * them back or sample them in a draw and compare the result with values worked out by hand. Where
 * the GPU does work, the order is the same: encode, endEncoding, commit, waitUntilCompleted, and
 * then read on the CPU. The device and queue come from the GpuTest fixture, while textures,
 * buffers and samplers are made inside the test that uses them. Two further tests pin down format
 * numbers and device capabilities, and the last one checks which descriptions are refused.
 */
#include "tests/Platform/Gpu/GpuTestSupport.hpp"

#include "Platform/Gpu/BlitCommandEncoder.hpp"
#include "Platform/Gpu/GpuBuffer.hpp"
#include "Platform/Gpu/SamplerState.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace tessaly::testing {
namespace {

TEST(PixelFormat, KeepsTheNumbersCacheKeysAreMadeOf) {
    EXPECT_EQ(rawValue(PixelFormat::bgra8Unorm_srgb), 81u);
    EXPECT_EQ(rawValue(PixelFormat::bgra8Unorm), 80u);
    EXPECT_EQ(rawValue(PixelFormat::depth32Float), 252u);
    // Compressed rows are counted in whole blocks: 17 texels need five 4-texel blocks, the last
    // one mostly unused, at 16 bytes each. The uncompressed row below is simply 3 texels of 8
    // bytes.
    EXPECT_EQ(bytesPerRow(PixelFormat::astc_4x4_ldr, 17), 5u * 16u);
    EXPECT_EQ(bytesPerRow(PixelFormat::rgba16Float, 3), 24u);
}

TEST_F(GpuTest, DeviceReportsItsCapabilities) {
    EXPECT_FALSE(device->name().empty());
    EXPECT_TRUE(device->supportsSampleCount(1));
    EXPECT_TRUE(device->supportsSampleCount(4));
    EXPECT_FALSE(device->supportsSampleCount(3));
    EXPECT_TRUE(device->supportsAstc());
    EXPECT_EQ(GpuDevice::systemDefault(), device);
}

TEST_F(GpuTest, ReplacedTexelsReadBackExactlyWithPaddedRows) {
    struct Case {
        PixelFormat format;
        // Its length also sets the row sizes below, so it must match the format's real texel size.
        std::vector<std::uint8_t> texel; // one texel's bytes in the format's layout
    };
    const Case cases[] = {
        {PixelFormat::bgra8Unorm, {1, 2, 3, 4}},
        {PixelFormat::r16Float, {0x00, 0x3c}},
        {PixelFormat::rg16Snorm, {0xff, 0x7f, 0x01, 0x80}},
        {PixelFormat::rgba16Float, {1, 2, 3, 4, 5, 6, 7, 8}},
        {PixelFormat::r16Unorm, {0x34, 0x12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(pixelFormatInfo(c.format).name));
        auto texture = device->makeTexture(TextureDescriptor::texture2D(c.format, 3, 2, false));
        // An assertion rather than an expectation, since the lines below dereference the texture.
        ASSERT_NE(texture, nullptr);
        const std::size_t texelSize = c.texel.size();
        // The 5 extra bytes also make the stride no multiple of the texel size: a 2-byte format
        // gets 11-byte rows, so row 1 starts at an odd offset.
        const std::size_t stride = 3 * texelSize + 5; // padded rows
        std::vector<std::uint8_t> source(stride * 2, 0xee);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                auto* texel = source.data() + stride * y + texelSize * x;
                std::memcpy(texel, c.texel.data(), texelSize);
                // Adds 0 to 5 to the first byte, so a swapped or shifted texel shows up. The cast
                // wraps without carrying into the next byte: 0xff at x = 1, y = 0 becomes 0x00.
                texel[0] = static_cast<std::uint8_t>(texel[0] + x + 3 * y); // each texel its own
            }
        texture->replaceRegion(GpuRegion::make2D(0, 0, 3, 2), 0, source.data(), stride);
        std::vector<std::uint8_t> read(stride * 2, 0xee);
        texture->getBytes(read.data(), stride, GpuRegion::make2D(0, 0, 3, 2), 0);
        // Compares row by row and stops after the three texels, so what a read does to the padding
        // is not judged here.
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(
                0, std::memcmp(read.data() + stride * y, source.data() + stride * y, 3 * texelSize))
                << "row " << y;
    }
}

// Rectangles read into a picture of the whole texture land at their own places, cut to the
// texture, and leave every other byte of the picture alone.
TEST_F(GpuTest, RectanglesReadBackIntoTheirPlacesOfAWholePicture) {
    // Wide enough that a row's texels are swapped both in blocks and one by one.
    constexpr int width = 21, height = 4;
    auto texture = device->makeTexture(
        TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, width, height, false));
    std::vector<std::uint32_t> source(width * height);
    // The largest of the 84 values is 84 * 0x01020304, which still fits 32 bits, so all texels
    // differ. It also stays below 0xeeeeeeee, so no texel can be mistaken for the filler.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = 0x01020304u * std::uint32_t(i + 1);
    texture->replaceRegion(GpuRegion::make2D(0, 0, width, height), 0, source.data(), width * 4);

    constexpr std::size_t stride = (width + 2) * 4; // padded rows
    std::vector<std::uint32_t> picture(stride / 4 * height, 0xeeeeeeeeu);
    // The first rectangle lies wholly inside, the second starts on the last texel and reaches past
    // both edges, and the third has no width and must write nothing.
    const std::vector<PixelRect> rects{{.x = 1, .y = 0, .width = 11, .height = 2},
                                       {.x = 20, .y = 3, .width = 6, .height = 6},
                                       {.x = 0, .y = 3, .width = 0, .height = 1}};
    texture->getRects(picture.data(), stride, rects);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width + 2; ++x) {
            // The first rectangle ends before x = 1 + 11 = 12. Of the 6 x 6 one only (20, 3) is
            // left after cutting to 21 x 4. Columns 21 and 22 are row padding and must keep the
            // filler.
            const bool inside = (x >= 1 && x < 12 && y < 2) || (x == 20 && y == 3);
            const auto expected = inside ? source[std::size_t(y * width + x)] : 0xeeeeeeeeu;
            // The picture has 23 words a row and the source 21, so (20, 3) is word 89 here but
            // texel 83 there.
            EXPECT_EQ(picture[std::size_t(y) * stride / 4 + std::size_t(x)], expected) << x << ", " << y;
        }
}

TEST_F(GpuTest, BgraTexelsKeepTheirChannelsThroughUploadAndReadBitmap) {
    auto texture =
        device->makeTexture(TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, 2, 1, false));
    const std::uint8_t bgra[] = {255, 0, 0, 255, 0, 0, 255, 128}; // blue, then half red
    texture->replaceRegion(GpuRegion::make2D(0, 0, 2, 1), 0, bgra, 8);
    // The bitmap keeps the texture's BGRA order in memory, while pixel() answers in RGBA order, so
    // the first texel's leading 255 comes back as blue.
    const auto picture = texture->readBitmap(AlphaMode::straight);
    EXPECT_EQ(picture.layout(), PixelLayout::bgra);
    EXPECT_EQ(picture.pixel(0, 0), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(picture.pixel(1, 0), (Rgba8{255, 0, 0, 128}));
}

// Mip levels are box-filtered from level 0; sRGB textures are filtered in linear light.
TEST_F(GpuTest, GeneratedMipmapsAverageLevelZero) {
    struct Case {
        PixelFormat format;
        int expected; // the 1 x 1 level of a black and white checkerboard
    };
    // Half white and half black averages to 127.5, stored as 128. In linear light the mean is 0.5,
    // which the sRGB curve encodes as about 0.735, or 188 of 255.
    for (const auto& c :
         {Case{PixelFormat::rgba8Unorm, 128}, Case{PixelFormat::rgba8Unorm_srgb, 188}}) {
        SCOPED_TRACE(std::string(pixelFormatInfo(c.format).name));
        auto descriptor = TextureDescriptor::texture2D(c.format, 4, 4, true);
        descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
        // Sides of 4, 2 and 1 make three levels; the reads of levels 1 and 2 below depend on it.
        ASSERT_EQ(descriptor.mipmapLevelCount, 3);
        auto texture = device->makeTexture(descriptor);
        ASSERT_NE(texture, nullptr);
        std::array<std::uint8_t, 64> texels{};
        for (int i = 0; i < 16; ++i) {
            // Column plus row decides the colour, so each 2 x 2 block holds two white and two
            // black texels. Level 1 is therefore one even grey, and averaging it again for level 2
            // leaves it unchanged.
            const std::uint8_t value = ((i % 4) + (i / 4)) % 2 == 0 ? 255 : 0;
            texels[i * 4 + 0] = texels[i * 4 + 1] = texels[i * 4 + 2] = value;
            texels[i * 4 + 3] = 255;
        }
        texture->replaceRegion(GpuRegion::make2D(0, 0, 4, 4), 0, texels.data(), 16);
        auto commands = queue->makeCommandBuffer();
        auto blit = commands->makeBlitCommandEncoder();
        // Only level 0 was uploaded, so whatever levels 1 and 2 hold afterwards must come from
        // this step.
        blit->generateMipmaps(texture);
        blit->endEncoding();
        commands->commit();
        // The levels are made by the submitted work, so the CPU must not read them before it has
        // finished.
        commands->waitUntilCompleted();
        std::array<std::uint8_t, 16> level1{};
        texture->getBytes(level1.data(), 8, GpuRegion::make2D(0, 0, 2, 2), 1);
        std::array<std::uint8_t, 4> level2{};
        texture->getBytes(level2.data(), 4, GpuRegion::make2D(0, 0, 1, 1), 2);
        EXPECT_NEAR(level1[0], c.expected, 2);
        // Byte 12 is the red of texel (1, 1): one 8-byte row plus one 4-byte texel. The tolerance
        // of 2 leaves room for rounding at each level.
        EXPECT_NEAR(level1[12], c.expected, 2);
        EXPECT_NEAR(level2[0], c.expected, 2);
        EXPECT_EQ(level2[3], 255);
    }
}

TEST_F(GpuTest, BlitCopiesBetweenBuffersAndTextures) {
    auto texture =
        device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 2, 2, false));
    auto copy = device->makeTexture(
        TextureDescriptor::texture2D(PixelFormat::rgba8Unorm_srgb, 2, 2, false));
    const std::uint8_t texels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto upload = device->makeBuffer(std::as_bytes(std::span(texels)));
    auto download = device->makeBuffer(64);
    auto commands = queue->makeCommandBuffer();
    auto blit = commands->makeBlitCommandEncoder();
    blit->copyBufferToTexture(upload, 0, 8, {2, 2, 1}, texture, 0, {});
    // The formats differ only in sRGB encoding. The copy must move raw bytes without converting
    // colours, or the comparisons with the original texels would fail.
    blit->copyTexture(texture, 0, {}, {2, 2, 1}, copy, 0, {});
    // Takes the right-hand column, one texel wide and two high, and writes it from offset 16 with
    // 16 bytes a row. Texel (1, 0), source bytes 4 to 7, lands at 16 and texel (1, 1), source
    // bytes 12 to 15, at 32.
    blit->copyTextureToBuffer(copy, 0, {1, 0, 0}, {1, 2, 1}, download, 16, 16);
    blit->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    const auto* bytes = static_cast<const std::uint8_t*>(download->contents());
    EXPECT_EQ(0, std::memcmp(bytes + 16, texels + 4, 4));
    EXPECT_EQ(0, std::memcmp(bytes + 32, texels + 12, 4));
    // Nothing was copied before offset 16, so this also expects a buffer made by size alone to
    // start zeroed.
    EXPECT_EQ(bytes[0], 0);
}

// One ASTC 4x4 block in "void extent" form: a single colour for all 16 texels, 16 bits a
// channel. Any decoder must give that colour back.
std::array<std::uint8_t, 16> constantAstcBlock(std::uint16_t r, std::uint16_t g, std::uint16_t b,
                                               std::uint16_t a) {
    std::array<std::uint8_t, 16> block{0xfc, 0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const std::uint16_t channels[] = {r, g, b, a};
    // Channel i fills bytes 8 + 2i and 9 + 2i, low byte first. The shifts fix that order whatever
    // the host's own byte order; green, for example, goes to bytes 10 and 11.
    for (int i = 0; i < 4; ++i) {
        block[8 + 2 * i] = static_cast<std::uint8_t>(channels[i] & 0xff);
        block[9 + 2 * i] = static_cast<std::uint8_t>(channels[i] >> 8);
    }
    return block;
}

TEST_F(GpuTest, AstcBlocksUploadAndSample) {
    // Vertices 0, 1 and 2 give p = (0, 0), (2, 0) and (0, 2), hence corners (-1, -1), (3, -1) and
    // (-1, 3): one triangle that covers the whole target without a vertex buffer. Each stage sits
    // under an #ifdef of its entry point's name, so one string serves both.
    const char* source = R"(
#ifdef full_vertex
layout(location = 0) out vec2 uv;
void full_vertex() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    uv = vec2(p.x, 1.0 - p.y);
}
#endif
#ifdef sample_fragment
layout(location = 0) in vec2 uv;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D picture;
layout(location = 0) out vec4 result;
void sample_fragment() { result = texture(picture, uv); }
#endif
)";
    // 8 x 4 texels: a red block on the left, a green one on the right.
    auto texture =
        device->makeTexture(TextureDescriptor::texture2D(PixelFormat::astc_4x4_ldr, 8, 4, false));
    ASSERT_NE(texture, nullptr);
    std::array<std::uint8_t, 32> blocks{};
    const auto red = constantAstcBlock(0xffff, 0, 0, 0xffff);
    // 0x8080 of 0xffff is exactly 128 of 255, the alpha expected at the end.
    const auto green = constantAstcBlock(0, 0xffff, 0, 0x8080);
    std::memcpy(blocks.data(), red.data(), 16);
    std::memcpy(blocks.data() + 16, green.data(), 16);
    // For a compressed format the stride spans a row of blocks, not of texels: two blocks of 16
    // bytes make 32.
    texture->replaceRegion(GpuRegion::make2D(0, 0, 8, 4), 0, blocks.data(), 32);

    auto pipeline = makePipeline(source, "full_vertex", "sample_fragment",
                                 {.pixelFormat = PixelFormat::rgba8Unorm});
    auto sampler = device->makeSamplerState({});
    // The target has the texture's size, so pixels map one to one onto texels: (1, 1) falls in the
    // left block and (6, 2) in the right one.
    auto target = makeTarget(PixelFormat::rgba8Unorm, 8, 4);
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(clearingPass(target));
    encoder->setRenderPipelineState(pipeline);
    encoder->setFragmentTexture(texture, 0);
    encoder->setFragmentSamplerState(sampler, 0);
    encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();

    const auto picture = target->readBitmap();
    EXPECT_TRUE(pixelNear(picture.pixel(1, 1), {255, 0, 0, 255}, 1));
    EXPECT_TRUE(pixelNear(picture.pixel(6, 2), {0, 255, 0, 128}, 1));
}

TEST_F(GpuTest, SamplersChooseFilteringAndAddressing) {
    // The macro's two numbers are the texture slot and the sampler slot, as the bindings below
    // show: `nearest` and `linear` read the same texture through different samplers, and `other`
    // reads the second texture through the linear one.
    const char* source = R"(
#ifdef full_vertex
layout(location = 0) out vec2 uv;
void full_vertex() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    uv = vec2(p.x, 1.0 - p.y);
}
#endif
#ifdef probe_fragment
layout(location = 0) in vec2 uv;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D nearest;
layout(TESSALY_SAMPLER(0, 1)) uniform sampler2D linear;
layout(TESSALY_SAMPLER(1, 1)) uniform sampler2D other;
layout(location = 0) out vec4 result;
void probe_fragment() {
    // Between the two texels of a black-white texture, and outside it.
    result = vec4(texture(nearest, vec2(0.6, 0.5)).r, texture(linear, vec2(0.5, 0.5)).r,
                  texture(linear, vec2(1.5, 0.5)).r, texture(other, vec2(0.5, 0.5)).r);
}
#endif
)";
    auto pair =
        device->makeTexture(TextureDescriptor::texture2D(PixelFormat::r8Unorm, 2, 1, false));
    const std::uint8_t texels[] = {0, 255};
    pair->replaceRegion(GpuRegion::make2D(0, 0, 2, 1), 0, texels, 2);
    auto grey =
        device->makeTexture(TextureDescriptor::texture2D(PixelFormat::r8Unorm, 1, 1, false));
    const std::uint8_t greyTexel = 100;
    grey->replaceRegion(GpuRegion::make2D(0, 0, 1, 1), 0, &greyTexel, 1);
    // The defaults must mean nearest filtering: at 0.6 that picks the white texel, 255, where
    // linear filtering would give about 179.
    auto nearest = device->makeSamplerState({});
    // Only the s direction is set to read zero outside. The probes stay at t = 0.5, the centre of
    // the single row, so the t mode does not matter.
    auto linear = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                            .magFilter = SamplerFilter::linear,
                                            .sAddressMode = SamplerAddressMode::clampToZero});
    auto pipeline = makePipeline(source, "full_vertex", "probe_fragment",
                                 {.pixelFormat = PixelFormat::rgba8Unorm});
    // One pixel is enough, as its four channels carry the four probes.
    auto target = makeTarget(PixelFormat::rgba8Unorm, 1, 1);
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(clearingPass(target));
    encoder->setRenderPipelineState(pipeline);
    encoder->setFragmentTexture(pair, 0);
    encoder->setFragmentTexture(grey, 1);
    encoder->setFragmentSamplerState(nearest, 0);
    encoder->setFragmentSamplerState(linear, 1);
    encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    // Halfway between the texel centres linear filtering gives 127.5, so 128; at 1.5 both
    // neighbours lie outside, so 0. Alpha holds the grey probe rather than coverage, hence the
    // straight reading.
    EXPECT_TRUE(
        pixelNear(target->readBitmap(AlphaMode::straight).pixel(0, 0), {255, 128, 0, 100}, 1));
}

TEST_F(GpuTest, InvalidTextureDescriptionsAreRefused) {
    auto base = TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 4, 4, false);
    struct Case {
        const char* what;
        TextureDescriptor descriptor;
    };
    // Changes a copy, so `base` stays valid and a case departs from it only by what its lambda
    // sets.
    auto with = [&](auto change) {
        auto descriptor = base;
        change(descriptor);
        return descriptor;
    };
    // A 4 x 4 texture has at most three levels, so four is one too many. The count of 3 is paired
    // with the multisample type and the count of 4 with the plain one, so that the number and the
    // type are refused separately.
    const Case cases[] = {
        {"zero width", with([](auto& d) { d.width = 0; })},
        {"too many levels", with([](auto& d) { d.mipmapLevelCount = 4; })},
        {"unsupported samples", with([](auto& d) {
             d.textureType = TextureType::type2DMultisample;
             d.sampleCount = 3;
         })},
        {"samples on a 2-D texture", with([](auto& d) { d.sampleCount = 4; })},
        {"compressed render target", with([](auto& d) {
             d.pixelFormat = PixelFormat::astc_4x4_srgb;
             d.usage = TextureUsage::renderTarget;
         })},
        {"invalid format", with([](auto& d) { d.pixelFormat = PixelFormat::invalid; })},
    };
    // Refusal means a null result. Expectations do not stop the loop, so one run names every case
    // that was wrongly accepted.
    for (const auto& c : cases)
        EXPECT_EQ(device->makeTexture(c.descriptor), nullptr) << c.what;
    EXPECT_EQ(device->makeBuffer(0), nullptr);
}

} // namespace
} // namespace tessaly::testing
