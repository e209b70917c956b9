#include "Platform/Graphics/ImageCodec.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Small files that hide a great deal of decoding work behind their size: each is refused, or
// decoded within a bounded amount of memory.

namespace tessaly::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr long kBudgetKilobytes = 64 * 1024;

Bitmap quadrants(int width, int height) {
    Bitmap bitmap(width, height, {PixelLayout::rgba, AlphaMode::straight, ColorSpace::sRGB});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.setPixel(x, y, y < height / 2 ? (x < width / 2 ? Rgba8{220, 30, 30, 255} : Rgba8{30, 200, 40, 255})
                                                 : (x < width / 2 ? Rgba8{30, 40, 210, 255} : Rgba8{240, 220, 20, 255}));
    return bitmap;
}

// `value` big-endian in `size` bytes; a field wider than the value (hdlr's reserved twelve) is
// zero-filled above its eight bytes.
void put(Bytes& out, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(i < 8 ? std::uint8_t(value >> (8 * i)) : 0);
}

void put(Bytes& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

Bytes box(const char* type, const Bytes& payload) {
    Bytes out;
    put(out, payload.size() + 8, 4);
    put(out, type);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes fullBox(const char* type, int version, const Bytes& payload) {
    Bytes body;
    put(body, std::uint64_t(version) << 24, 4);
    body.insert(body.end(), payload.begin(), payload.end());
    return box(type, body);
}

Bytes concatenated(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The whole box of a type (header included), first found by its name in `file`.
Bytes boxNamed(const Bytes& file, const char* type) {
    for (std::size_t i = 4; i + 4 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, type, 4) == 0) {
            const std::size_t size = std::size_t(file[i - 4]) << 24 | std::size_t(file[i - 3]) << 16 |
                                     std::size_t(file[i - 2]) << 8 | file[i - 1];
            return Bytes(file.begin() + std::ptrdiff_t(i - 4), file.begin() + std::ptrdiff_t(i - 4 + size));
        }
    return {};
}

// The pieces of one coded HEVC picture, from a HEIC file of our encoder (one item, its data the
// only thing in its mdat).
struct CodedPicture {
    Bytes configuration; // the hvcC box
    Bytes data;          // length-prefixed NAL units
};

CodedPicture codedPicture(int width, int height) {
    const Bytes heic = encodeImage(quadrants(width, height), ImageFormat::heic);
    const Bytes mdat = boxNamed(heic, "mdat");
    return {boxNamed(heic, "hvcC"), Bytes(mdat.begin() + 8, mdat.end())};
}

// The same from libheif's AV1 encoder: the av1C box and the coded data.
CodedPicture av1Picture(int width, int height) {
    heif_init(nullptr);
    const Bitmap picture = quadrants(width, height);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    Bytes file;
    if (heif_context_get_encoder_for_format(context, heif_compression_AV1, &encoder).code == heif_error_Ok) {
        heif_image* image = nullptr;
        heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) std::memcpy(plane + y * stride + x * 3, picture.row(y).data() + x * 4, 3);
        heif_context_encode_image(context, image, encoder, nullptr, nullptr);
        heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* out) {
                               auto* bytes = static_cast<const std::uint8_t*>(data);
                               static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), bytes, bytes + size);
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        heif_context_write(context, &writer, &file);
        heif_image_release(image);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    const Bytes mdat = boxNamed(file, "mdat");
    if (mdat.empty()) return {};
    return {boxNamed(file, "av1C"), Bytes(mdat.begin() + 8, mdat.end())};
}

// An AV1 sequence header unit (with its size field) for frames of up to width x height: a still
// picture's reduced header, as far as the sizes.
Bytes av1SequenceHeader(std::uint32_t width, std::uint32_t height) {
    std::uint64_t bits = 0;
    int count = 0;
    const auto add = [&](std::uint64_t value, int size) {
        bits = bits << size | value;
        count += size;
    };
    add(0, 3);  // seq_profile
    add(1, 1);  // still_picture
    add(1, 1);  // reduced_still_picture_header
    add(31, 5); // seq_level_idx
    add(15, 4); // frame_width_bits_minus_1
    add(15, 4); // frame_height_bits_minus_1
    add(width - 1, 16);
    add(height - 1, 16);
    add(1, 1); // trailing bit
    add(0, (8 - count % 8) % 8);
    Bytes unit = {0x0A, std::uint8_t(count / 8)};
    for (int i = count / 8 - 1; i >= 0; --i) unit.push_back(std::uint8_t(bits >> (8 * i)));
    return unit;
}

// The av1C box with another sequence header in place of its own.
Bytes av1ConfigurationWith(const Bytes& av1C, const Bytes& sequenceHeader) {
    return box("av1C", concatenated({Bytes(av1C.begin() + 8, av1C.begin() + 12), sequenceHeader}));
}

Bytes repeated(const Bytes& bytes, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// The first sequence parameter set in an hvcC box, length-prefixed as in coded data.
Bytes sequenceParameterSet(const Bytes& hvcC) {
    std::size_t at = 8 + 22;
    const int arrays = hvcC[at++];
    for (int a = 0; a < arrays; ++a) {
        const int type = hvcC[at] & 0x3f;
        const int count = hvcC[at + 1] << 8 | hvcC[at + 2];
        at += 3;
        for (int n = 0; n < count; ++n) {
            const std::size_t length = std::size_t(hvcC[at]) << 8 | hvcC[at + 1];
            if (type == 33) {
                Bytes nal;
                put(nal, length, 4);
                nal.insert(nal.end(), hvcC.begin() + std::ptrdiff_t(at + 2), hvcC.begin() + std::ptrdiff_t(at + 2 + length));
                return nal;
            }
            at += 2 + length;
        }
    }
    return {};
}

struct Size {
    std::uint32_t width, height;
};

Bytes ispe(Size size) {
    Bytes payload;
    put(payload, size.width, 4);
    put(payload, size.height, 4);
    return fullBox("ispe", 0, payload);
}

// A HEIF file of one coded picture (item 2, HEVC or with `codedType` "av01" AV1) declared
// `tileSize`, and, when `grid` is set, a primary grid (item 1) of rows x columns uses of that
// picture making a picture of `gridSize`.
Bytes heifFile(const CodedPicture& coded, Size tileSize, std::optional<std::pair<int, int>> grid = {},
               Size gridSize = {0, 0}, const char* codedType = "hvc1") {
    const std::uint32_t primary = grid ? 1 : 2;
    Bytes hdlr;
    put(hdlr, 0, 4);
    put(hdlr, "pict");
    put(hdlr, 0, 12);
    hdlr.push_back(0);
    Bytes pitm;
    put(pitm, primary, 2);

    Bytes items;
    put(items, grid ? 2 : 1, 2);
    const auto infe = [](std::uint32_t id, const char* type) {
        Bytes entry;
        put(entry, id, 2);
        put(entry, 0, 2);
        put(entry, type);
        entry.push_back(0);
        return fullBox("infe", 2, entry);
    };
    if (grid) items = concatenated({items, infe(1, "grid")});
    items = concatenated({items, infe(2, codedType)});

    Bytes references;
    if (grid) {
        Bytes dimg;
        put(dimg, 1, 2);
        const int count = grid->first * grid->second;
        put(dimg, std::uint64_t(count), 2);
        for (int i = 0; i < count; ++i) put(dimg, 2, 2);
        references = fullBox("iref", 0, box("dimg", dimg));
    }

    // Properties: 1 hvcC (or av1C), 2 the tile's size, 3 the grid's size.
    const Bytes ipco = box("ipco", concatenated({coded.configuration, ispe(tileSize), grid ? ispe(gridSize) : Bytes{}}));
    Bytes associations;
    put(associations, grid ? 2 : 1, 4);
    if (grid) {
        put(associations, 1, 2);
        associations.push_back(1);
        associations.push_back(3);
    }
    put(associations, 2, 2);
    associations.push_back(2);
    associations.push_back(0x80 | 1);
    associations.push_back(2);
    const Bytes iprp = box("iprp", concatenated({ipco, fullBox("ipma", 0, associations)}));

    Bytes gridData;
    if (grid) {
        gridData = {0, 0, std::uint8_t(grid->first - 1), std::uint8_t(grid->second - 1)};
        put(gridData, gridSize.width, 2);
        put(gridData, gridSize.height, 2);
    }
    // Locations (version 1: a construction method each), offsets and lengths of 4 bytes; the
    // coded data's offset is filled in once the meta box's size is known.
    const auto locations = [&](std::uint64_t dataOffset) {
        Bytes iloc;
        put(iloc, 0x4400, 2);
        put(iloc, grid ? 2 : 1, 2);
        if (grid) {
            put(iloc, 1, 2);
            put(iloc, 1, 2); // in idat
            put(iloc, 0, 2);
            put(iloc, 1, 2);
            put(iloc, 0, 4);
            put(iloc, gridData.size(), 4);
        }
        put(iloc, 2, 2);
        put(iloc, 0, 2); // in the file
        put(iloc, 0, 2);
        put(iloc, 1, 2);
        put(iloc, dataOffset, 4);
        put(iloc, coded.data.size(), 4);
        return fullBox("iloc", 1, iloc);
    };
    Bytes ftyp;
    put(ftyp, "heic");
    put(ftyp, 0, 4);
    put(ftyp, "mif1heic");
    const Bytes ftypBox = box("ftyp", ftyp);
    const auto meta = [&](std::uint64_t dataOffset) {
        return fullBox("meta", 0,
                       concatenated({fullBox("hdlr", 0, hdlr), fullBox("pitm", 0, pitm), fullBox("iinf", 0, items),
                                     references, iprp, locations(dataOffset),
                                     grid ? box("idat", gridData) : Bytes{}}));
    };
    const std::uint64_t dataOffset = ftypBox.size() + meta(0).size() + 8;
    return concatenated({ftypBox, meta(dataOffset), box("mdat", coded.data)});
}

// A progressive JPEG whose last scan is repeated `repeats` more times: a decoder warns of the
// bogus progression and goes through each.
Bytes progressiveJpeg(int width, int height, int repeats) {
    const Bitmap picture = quadrants(width, height);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(picture.row(int(info.next_scanline)).data());
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    Bytes jpeg(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&info);
    std::size_t lastScan = 0;
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
    const Bytes scan(jpeg.begin() + std::ptrdiff_t(lastScan), jpeg.end() - 2);
    for (int i = 0; i < repeats; ++i) jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
    return jpeg;
}

// The JPEG with the size in its frame header replaced.
Bytes claimingSize(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = std::uint8_t(height >> 8), jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8), jpeg[i + 8] = std::uint8_t(width);
            break;
        }
    return jpeg;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// A PNG of a few pixels of data whose header claims `side` x `side`.
Bytes pngClaiming(std::uint32_t side) {
    Bytes png = encodeImage(quadrants(64, 32), ImageFormat::png);
    for (int k = 0; k < 2; ++k)
        for (int b = 0; b < 4; ++b) png[16 + 4 * k + b] = std::uint8_t(side >> (24 - 8 * b));
    const std::uint32_t crc = crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
    return png;
}

// An 8 x 6 TIFF in tiles whose tags claim `tileSide` pixels a side.
Bytes tiffWithTiles(std::uint32_t tileSide) {
    const testing::TemporaryDirectory folder;
    const auto path = folder / "tiles.tif";
    const Bitmap picture = quadrants(8, 6);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 6);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    Bytes tile(16 * 16 * 4, 0);
    for (int y = 0; y < 6; ++y) std::memcpy(tile.data() + y * 64, picture.row(y).data(), 32);
    TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0);
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    // Little-endian: the first directory's offset, then its entries of 12 bytes.
    const auto read = [&](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + std::size_t(i)];
        return value;
    };
    const std::size_t directory = read(4, 4);
    for (std::uint32_t e = 0; e < read(directory, 2); ++e) {
        const std::size_t entry = directory + 2 + 12 * e;
        const auto tag = read(entry, 2);
        if (tag != TIFFTAG_TILEWIDTH && tag != TIFFTAG_TILELENGTH) continue;
        const int size = read(entry + 2, 2) == TIFF_SHORT ? 2 : 4;
        for (int i = 0; i < size; ++i) bytes[entry + 8 + std::size_t(i)] = std::uint8_t(tileSide >> (8 * i));
    }
    return bytes;
}

enum class Outcome { refused, decoded };

struct Report {
    long peakKilobytes = -1; // above the child's size before decoding
    bool refused = false;
    std::string message;
};

// Runs a decoding in a child process, which reports how much its resident size grew at the peak.
Report decodeInChild(const std::function<void()>& decode) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        char message[200] = "";
        long refused = 0;
        try {
            decode();
        } catch (const ImageError& error) {
            refused = 1;
            std::snprintf(message, sizeof message, "%s", error.what());
        }
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const long report[2] = {after.ru_maxrss - before.ru_maxrss, refused};
        (void)!::write(channel[1], report, sizeof report);
        (void)!::write(channel[1], message, sizeof message);
        ::_exit(0);
    }
    ::close(channel[1]);
    long report[2] = {-1, 0};
    char message[200] = "";
    const bool complete = ::read(channel[0], report, sizeof report) == ssize_t(sizeof report) &&
                          ::read(channel[0], message, sizeof message) == ssize_t(sizeof message);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!complete) return {};
    return {report[0], report[1] == 1, message};
}

TEST(PictureBombs, AreRefusedOrDecodedWithinTheirMemory) {
    const CodedPicture tile = codedPicture(64, 64);
    const CodedPicture large = codedPicture(1024, 768);
    Bytes streamWithLargeSequence = sequenceParameterSet(large.configuration);
    streamWithLargeSequence.insert(streamWithLargeSequence.end(), tile.data.begin(), tile.data.end());
    const CodedPicture av1 = av1Picture(64, 64);
    ASSERT_FALSE(av1.configuration.empty()) << "libheif has no AV1 encoder";
    const auto avif = [](const CodedPicture& coded, Size size) { return heifFile(coded, size, {}, {0, 0}, "av01"); };

    struct Case {
        const char* name;
        Bytes bytes;
        Outcome outcome;
        DecodeOptions options = {.maxPixelSize = 256};
    };
    const Case cases[] = {
        // A kilobyte: a grid of 16 x 16 uses of one tile for an 8 x 6 picture.
        {"heic: a grid of 256 tiles for 8 x 6", heifFile(tile, {64, 64}, std::pair{16, 16}, {8, 6}), Outcome::refused},
        {"heic: 2,000 tiles that each cover part of the picture",
         heifFile(tile, {64, 64}, std::pair{40, 50}, {3200, 2560}), Outcome::refused},
        {"heic: 8 x 6 declared, 1024 x 768 coded", heifFile({large.configuration, large.data}, {8, 6}),
         Outcome::refused},
        {"heic: 64 x 64 declared and configured, 1024 x 768 in the stream",
         heifFile({tile.configuration, streamWithLargeSequence}, {64, 64}), Outcome::refused},
        {"avif: 8 x 6 declared, 16384 x 16384 configured",
         avif({av1ConfigurationWith(av1.configuration, av1SequenceHeader(16384, 16384)), av1.data}, {8, 6}),
         Outcome::refused},
        {"avif: 64 x 64 declared and configured, 16384 x 16384 in the stream",
         avif({av1.configuration, concatenated({av1SequenceHeader(16384, 16384), av1.data})}, {64, 64}),
         Outcome::refused},
        {"avif: a still picture of 40 frames", avif({av1.configuration, repeated(av1.data, 40)}, {64, 64}),
         Outcome::refused},
        {"jpeg: 500 more scans", progressiveJpeg(64, 64, 500), Outcome::refused},
        {"jpeg: progressive, 9000 x 9000 of coefficients held whole", claimingSize(progressiveJpeg(64, 64, 0), 9000, 9000),
         Outcome::refused},
        {"png: 8000 x 8000 from a few hundred bytes at full size", pngClaiming(8000), Outcome::refused, {}},
        {"tiff: 8 x 6 in tiles of 60,000 x 60,000", tiffWithTiles(60000), Outcome::refused},
        // What the bombs are made of decodes.
        {"heic: a grid of 2 x 2 tiles", heifFile(tile, {64, 64}, std::pair{2, 2}, {128, 128}), Outcome::decoded},
        {"heic: one coded picture", heifFile(tile, {64, 64}), Outcome::decoded},
        {"avif: one coded picture", avif(av1, {64, 64}), Outcome::decoded},
        {"jpeg: progressive", progressiveJpeg(64, 64, 0), Outcome::decoded},
        {"tiff: 8 x 6 in tiles of 16 x 16", tiffWithTiles(16), Outcome::decoded},
    };
    for (const auto& c : cases) {
        EXPECT_LT(c.bytes.size(), 100u << 10) << c.name;
        const auto start = std::chrono::steady_clock::now();
        const Report report = decodeInChild([&] { (void)decodeImage(c.bytes, c.options); });
        std::printf("%s: %s in %.2f s, %ld KB (%s)\n", c.name, report.refused ? "refused" : "decoded",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    report.peakKilobytes, report.message.c_str());
        ASSERT_GE(report.peakKilobytes, 0) << c.name << ": the child did not report";
        EXPECT_EQ(report.refused, c.outcome == Outcome::refused) << c.name << ": " << report.message;
        EXPECT_LT(report.peakKilobytes, kBudgetKilobytes) << c.name;
    }

    // The 2 x 2 grid shows its tile four times, upright.
    const Bitmap grid = decodeImage(heifFile(tile, {64, 64}, std::pair{2, 2}, {128, 128}));
    ASSERT_EQ(grid.width(), 128);
    ASSERT_EQ(grid.height(), 128);
    for (const int x : {16, 80})
        for (const int y : {16, 80}) EXPECT_GT(grid.pixel(x, y).r, 180) << x << ", " << y;
    EXPECT_GT(grid.pixel(112, 112).g, 180);
}

// A picture file far larger than its picture (a download that kept coming) costs what the decoder
// reads of it, not its size: here a gigabyte of zeros, alone or after a small PNG.
TEST(PictureBombs, FilesAreNotReadWholeIntoMemory) {
    const testing::TemporaryDirectory folder;
    const Bytes png = encodeImage(quadrants(64, 32), ImageFormat::png);
    const auto sparse = [&](const char* name, const Bytes& head) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        std::filesystem::resize_file(path, std::uintmax_t{1} << 30); // sparse: no disk taken
        return path;
    };
    struct Case {
        std::filesystem::path path;
        Outcome outcome;
    };
    for (const auto& [path, outcome] : {Case{sparse("zeros.jpg", {}), Outcome::refused},
                                        Case{sparse("trailing.png", png), Outcome::decoded}}) {
        const Report report = decodeInChild([&] { (void)decodeImageFile(path, {.maxPixelSize = 256}); });
        ASSERT_GE(report.peakKilobytes, 0) << path;
        EXPECT_EQ(report.refused, outcome == Outcome::refused) << path << ": " << report.message;
        EXPECT_LT(report.peakKilobytes, kBudgetKilobytes) << path;
    }
}

} // namespace
} // namespace tessaly::platform
