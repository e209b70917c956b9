#include "Platform/Graphics/Codecs/HeifDecodingCost.hpp"

#include "Platform/Graphics/Codecs/CodecSupport.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform::codecs {

namespace {

constexpr std::uint32_t fourcc(const char (&text)[5]) {
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
           std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}

[[noreturn]] void damaged(const std::string& what) {
    throw ImageError(ImageError::Case::corruptData, "heic: " + what);
}

[[noreturn]] void tooCostly(const std::string& what) {
    throw ImageError(ImageError::Case::tooLarge, "heic: " + what);
}

// Big-endian fields read from a span; reading past the end marks the reader failed and gives 0.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : mBytes(bytes) {}

    std::uint64_t read(std::size_t size) {
        if (size > remaining()) {
            mFailed = true;
            mPosition = mBytes.size();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value = value << 8 | mBytes[mPosition++];
        return value;
    }
    std::uint32_t u8() { return std::uint32_t(read(1)); }
    std::uint32_t u16() { return std::uint32_t(read(2)); }
    std::uint32_t u32() { return std::uint32_t(read(4)); }
    std::span<const std::uint8_t> take(std::size_t size) {
        if (size > remaining()) {
            mFailed = true;
            size = remaining();
        }
        const auto part = mBytes.subspan(mPosition, size);
        mPosition += size;
        return part;
    }
    std::size_t remaining() const { return mBytes.size() - mPosition; }
    std::size_t position() const { return mPosition; }
    bool failed() const { return mFailed; }

private:
    std::span<const std::uint8_t> mBytes;
    std::size_t mPosition = 0;
    bool mFailed = false;
};

struct Box {
    std::uint32_t type = 0;
    std::span<const std::uint8_t> payload;
    std::size_t payloadOffset = 0; // from the start of the span the box was read from
};

// The boxes laid end to end in `bytes`; a box running past the end is damage.
std::vector<Box> boxesIn(std::span<const std::uint8_t> bytes) {
    std::vector<Box> boxes;
    Reader reader(bytes);
    while (reader.remaining() >= 8) {
        const std::size_t start = reader.position();
        std::uint64_t size = reader.u32();
        const std::uint32_t type = reader.u32();
        if (size == 1) size = reader.read(8);
        else if (size == 0) size = bytes.size() - start;
        const std::size_t header = reader.position() - start;
        if (size < header || size - header > reader.remaining()) damaged("a box runs past the end of the file");
        const std::size_t offset = reader.position();
        boxes.push_back({type, reader.take(std::size_t(size - header)), offset});
    }
    return boxes;
}

const Box* find(const std::vector<Box>& boxes, std::uint32_t type) {
    const auto found = std::ranges::find(boxes, type, &Box::type);
    return found == boxes.end() ? nullptr : &*found;
}

struct Size {
    std::int64_t width = 0, height = 0;
};

struct Extent {
    std::uint64_t offset = 0, length = 0;
};

struct Item {
    std::uint32_t type = 0;
    std::optional<Size> declared; // ispe
    // The largest size the sequence parameter sets (HEVC) or sequence headers (AV1) of its
    // configuration allow.
    std::optional<Size> coded;
    int nalLengthSize = 4;
    bool reducedStillHeader = false; // AV1: frame headers leave out what a still picture implies
    int constructionMethod = 0;
    std::uint64_t baseOffset = 0;
    std::vector<Extent> extents;
    std::vector<std::uint32_t> derivedFrom; // dimg, in order, repeats kept
    std::vector<std::uint32_t> auxiliaryOf; // auxl
};

// How a bit stream's bytes are laid out: HEVC inserts emulation-prevention bytes (00 00 03) into
// its NAL units, AV1's units are plain.
enum class Escaping { hevc, none };

// Reads unsigned Exp-Golomb (AV1's uvlc) and fixed-width fields, with HEVC's emulation-prevention
// bytes removed.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> nal, Escaping escaping = Escaping::hevc) {
        int zeros = 0;
        for (const std::uint8_t byte : nal) {
            if (escaping == Escaping::hevc && zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            mBytes.push_back(byte);
        }
    }
    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 1 | bit();
        return value;
    }
    std::uint64_t exponentialGolomb() {
        int zeros = 0;
        while (!bit() && !mFailed)
            if (++zeros > 32) mFailed = true;
        if (mFailed) return 0;
        return ((std::uint64_t(1) << zeros) - 1) + bits(zeros);
    }
    void skip(int count) { mPosition += std::size_t(count); }
    bool failed() const { return mFailed || mPosition > mBytes.size() * 8; }

private:
    std::uint32_t bit() {
        if (mPosition >= mBytes.size() * 8) {
            mFailed = true;
            return 0;
        }
        const std::uint32_t value = mBytes[mPosition / 8] >> (7 - mPosition % 8) & 1;
        ++mPosition;
        return value;
    }
    std::vector<std::uint8_t> mBytes;
    std::size_t mPosition = 0;
    bool mFailed = false;
};

// The luma size a sequence parameter set (a whole NAL unit, header included) declares.
std::optional<Size> sequenceSize(std::span<const std::uint8_t> nal) {
    BitReader reader(nal);
    reader.skip(16);   // NAL unit header
    reader.skip(4);    // sps_video_parameter_set_id
    const int subLayers = int(reader.bits(3));
    reader.skip(1);    // sps_temporal_id_nesting_flag
    reader.skip(88);   // the general profile
    reader.skip(8);    // general_level_idc
    std::vector<std::pair<bool, bool>> present(std::size_t(subLayers), {false, false});
    for (auto& [profile, level] : present) {
        profile = reader.bits(1) != 0;
        level = reader.bits(1) != 0;
    }
    if (subLayers > 0) reader.skip(2 * (8 - subLayers));
    for (const auto& [profile, level] : present) {
        if (profile) reader.skip(88);
        if (level) reader.skip(8);
    }
    reader.exponentialGolomb(); // sps_seq_parameter_set_id
    if (reader.exponentialGolomb() == 3) reader.skip(1); // separate_colour_plane_flag
    const std::uint64_t width = reader.exponentialGolomb();
    const std::uint64_t height = reader.exponentialGolomb();
    if (reader.failed()) return std::nullopt;
    return Size{std::int64_t(std::min<std::uint64_t>(width, std::uint64_t(1) << 32)),
                std::int64_t(std::min<std::uint64_t>(height, std::uint64_t(1) << 32))};
}

constexpr int kSequenceParameterSet = 33;

int nalType(std::span<const std::uint8_t> nal) { return nal.empty() ? -1 : (nal[0] >> 1) & 0x3f; }

// Widens `coded` to a sequence parameter set's size; an unreadable one is damage.
void noteSequence(std::optional<Size>& coded, std::span<const std::uint8_t> nal) {
    const auto size = sequenceSize(nal);
    if (!size) damaged("an unreadable sequence parameter set");
    if (!coded) coded = *size;
    coded->width = std::max(coded->width, size->width);
    coded->height = std::max(coded->height, size->height);
}

void readConfiguration(Item& item, std::span<const std::uint8_t> hvcC) {
    Reader reader(hvcC);
    reader.take(21);
    item.nalLengthSize = int(reader.u8() & 3) + 1;
    const std::uint32_t arrays = reader.u8();
    for (std::uint32_t a = 0; a < arrays && !reader.failed(); ++a) {
        reader.u8();
        const std::uint32_t count = reader.u16();
        for (std::uint32_t n = 0; n < count && !reader.failed(); ++n) {
            const auto nal = reader.take(reader.u16());
            if (nalType(nal) == kSequenceParameterSet) noteSequence(item.coded, nal);
        }
    }
    if (reader.failed()) damaged("a damaged HEVC configuration");
}

// AV1's open bitstream units.
constexpr int kAv1SequenceHeader = 1;
constexpr int kAv1FrameHeader = 3;
constexpr int kAv1Frame = 6;

struct Av1Unit {
    int type = 0;
    std::span<const std::uint8_t> payload;
};

// The units of AV1 data in the low-overhead format (each unit with its size, as AV1 in HEIF has
// it; one without runs to the end).
std::vector<Av1Unit> av1UnitsIn(std::span<const std::uint8_t> bytes) {
    std::vector<Av1Unit> units;
    Reader reader(bytes);
    while (reader.remaining() > 0) {
        const std::uint32_t header = reader.u8();
        if (header & 0x80) damaged("an AV1 unit with its forbidden bit set");
        if (header & 4) reader.u8(); // the extension: temporal and spatial layer
        std::uint64_t size = reader.remaining();
        if (header & 2) {
            size = 0;
            for (int i = 0;; ++i) {
                if (i == 8) damaged("an AV1 unit's size of more than 8 bytes");
                const std::uint32_t byte = reader.u8();
                size |= std::uint64_t(byte & 0x7f) << (7 * i);
                if (!(byte & 0x80)) break;
            }
        }
        if (reader.failed() || size > reader.remaining()) damaged("an AV1 unit runs past the end of its data");
        units.push_back({int(header >> 3 & 15), reader.take(std::size_t(size))});
    }
    return units;
}

struct Av1Sequence {
    Size largest; // max_frame_width and max_frame_height: no frame of the sequence is larger
    bool reducedStillHeader = false;
};

// What an AV1 sequence header (its payload) allows its frames.
std::optional<Av1Sequence> av1Sequence(std::span<const std::uint8_t> payload) {
    BitReader reader(payload, Escaping::none);
    reader.skip(3); // seq_profile
    reader.skip(1); // still_picture
    Av1Sequence sequence;
    sequence.reducedStillHeader = reader.bits(1) != 0;
    if (sequence.reducedStillHeader) {
        reader.skip(5); // seq_level_idx
    } else {
        bool decoderModel = false;
        int delayLength = 0;
        if (reader.bits(1)) {          // timing_info_present_flag
            reader.skip(64);           // num_units_in_display_tick, time_scale
            if (reader.bits(1)) reader.exponentialGolomb(); // num_ticks_per_picture_minus_1
            decoderModel = reader.bits(1) != 0;
            if (decoderModel) {
                delayLength = int(reader.bits(5)) + 1;
                reader.skip(32 + 5 + 5); // num_units_in_decoding_tick and two lengths
            }
        }
        const bool initialDelay = reader.bits(1) != 0;
        const int operatingPoints = int(reader.bits(5)) + 1;
        for (int i = 0; i < operatingPoints && !reader.failed(); ++i) {
            reader.skip(12); // operating_point_idc
            if (reader.bits(5) > 7) reader.skip(1); // seq_tier
            if (decoderModel && reader.bits(1)) reader.skip(2 * delayLength + 1);
            if (initialDelay && reader.bits(1)) reader.skip(4);
        }
    }
    const int widthBits = int(reader.bits(4)) + 1;
    const int heightBits = int(reader.bits(4)) + 1;
    sequence.largest.width = std::int64_t(reader.bits(widthBits)) + 1;
    sequence.largest.height = std::int64_t(reader.bits(heightBits)) + 1;
    if (reader.failed()) return std::nullopt;
    return sequence;
}

// Widens the item's coded size to a sequence header's; an unreadable one is damage.
void noteAv1Sequence(Item& item, std::optional<Size>& coded, std::span<const std::uint8_t> payload) {
    const auto sequence = av1Sequence(payload);
    if (!sequence) damaged("an unreadable AV1 sequence header");
    item.reducedStillHeader = sequence->reducedStillHeader;
    if (!coded) coded = sequence->largest;
    coded->width = std::max(coded->width, sequence->largest.width);
    coded->height = std::max(coded->height, sequence->largest.height);
}

// The AV1 configuration (av1C): a version byte, three of stream properties, then the sequence
// header the decoder is given first.
void readAv1Configuration(Item& item, std::span<const std::uint8_t> av1C) {
    if (av1C.size() < 4 || av1C[0] != 0x81) damaged("a damaged AV1 configuration");
    for (const Av1Unit& unit : av1UnitsIn(av1C.subspan(4)))
        if (unit.type == kAv1SequenceHeader) noteAv1Sequence(item, item.coded, unit.payload);
}

// The container's items, with their properties, locations and references.
class Container {
public:
    explicit Container(std::span<const std::uint8_t> file) : mFile(file) {
        const auto top = boxesIn(file);
        const Box* meta = find(top, fourcc("meta"));
        if (!meta || meta->payload.size() < 4) damaged("no meta box");
        const auto children = boxesIn(meta->payload.subspan(4));
        const Box* pitm = find(children, fourcc("pitm"));
        if (!pitm) damaged("no primary item");
        readPrimary(pitm->payload);
        if (const Box* iinf = find(children, fourcc("iinf"))) readItemInfos(iinf->payload);
        if (const Box* iloc = find(children, fourcc("iloc"))) readLocations(iloc->payload);
        if (const Box* iref = find(children, fourcc("iref"))) readReferences(iref->payload);
        if (const Box* iprp = find(children, fourcc("iprp"))) readProperties(iprp->payload);
        if (const Box* idat = find(children, fourcc("idat"))) mItemData = idat->payload;
    }

    std::uint32_t primary() const { return mPrimary; }
    const Item& item(std::uint32_t id) const {
        const auto found = mItems.find(id);
        if (found == mItems.end()) damaged("a reference to a missing item");
        return found->second;
    }
    const std::map<std::uint32_t, Item>& items() const { return mItems; }

    // The item's bytes, when its location can be read; damage when it lies outside the file.
    std::vector<std::uint8_t> data(const Item& item) const {
        if (item.constructionMethod > 1) return {};
        const std::span<const std::uint8_t> source = item.constructionMethod == 0 ? mFile : mItemData;
        std::vector<std::uint8_t> bytes;
        for (const auto& extent : item.extents) {
            const std::uint64_t start = item.baseOffset + extent.offset;
            const std::uint64_t length = extent.length == 0 && item.extents.size() == 1 && start <= source.size()
                                             ? source.size() - start
                                             : extent.length;
            if (start > source.size() || length > source.size() - start) damaged("item data outside the file");
            bytes.insert(bytes.end(), source.begin() + std::ptrdiff_t(start),
                         source.begin() + std::ptrdiff_t(start + length));
        }
        return bytes;
    }

private:
    static std::uint32_t itemId(Reader& reader, bool wide) { return wide ? reader.u32() : reader.u16(); }

    void readPrimary(std::span<const std::uint8_t> payload) {
        Reader reader(payload);
        const std::uint32_t version = reader.u8();
        reader.take(3);
        mPrimary = itemId(reader, version != 0);
        if (reader.failed()) damaged("a damaged primary item box");
    }

    void readItemInfos(std::span<const std::uint8_t> payload) {
        Reader reader(payload);
        const std::uint32_t version = reader.u8();
        reader.take(3);
        reader.read(version == 0 ? 2 : 4); // entry count: the boxes themselves are counted
        if (reader.failed()) damaged("a damaged item list");
        for (const Box& infe : boxesIn(payload.subspan(reader.position()))) {
            if (infe.type != fourcc("infe")) continue;
            Reader entry(infe.payload);
            const std::uint32_t entryVersion = entry.u8();
            entry.take(3);
            if (entryVersion < 2) continue; // no item type: nothing a decoder would read as a picture
            const std::uint32_t id = itemId(entry, entryVersion >= 3);
            entry.u16(); // protection index
            const std::uint32_t type = entry.u32();
            if (entry.failed()) damaged("a damaged item entry");
            mItems[id].type = type;
        }
    }

    void readLocations(std::span<const std::uint8_t> payload) {
        Reader reader(payload);
        const std::uint32_t version = reader.u8();
        reader.take(3);
        const std::uint32_t sizes = reader.u16();
        const std::size_t offsetSize = sizes >> 12, lengthSize = sizes >> 8 & 15, baseSize = sizes >> 4 & 15;
        const std::size_t indexSize = version == 1 || version == 2 ? sizes & 15 : 0;
        const std::uint32_t count = version < 2 ? reader.u16() : reader.u32();
        for (std::uint32_t i = 0; i < count && !reader.failed(); ++i) {
            const std::uint32_t id = itemId(reader, version >= 2);
            Item& item = mItems[id];
            if (version == 1 || version == 2) item.constructionMethod = int(reader.u16() & 15);
            reader.u16(); // data reference index
            item.baseOffset = reader.read(baseSize);
            const std::uint32_t extents = reader.u16();
            item.extents.clear();
            for (std::uint32_t e = 0; e < extents && !reader.failed(); ++e) {
                reader.read(indexSize);
                const std::uint64_t offset = reader.read(offsetSize);
                item.extents.push_back({offset, reader.read(lengthSize)});
            }
        }
        if (reader.failed()) damaged("a damaged item location box");
    }

    void readReferences(std::span<const std::uint8_t> payload) {
        Reader header(payload);
        const std::uint32_t version = header.u8();
        header.take(3);
        if (header.failed()) damaged("a damaged reference box");
        for (const Box& reference : boxesIn(payload.subspan(4))) {
            Reader reader(reference.payload);
            const std::uint32_t from = itemId(reader, version != 0);
            const std::uint32_t count = reader.u16();
            for (std::uint32_t i = 0; i < count && !reader.failed(); ++i) {
                const std::uint32_t to = itemId(reader, version != 0);
                if (reference.type == fourcc("dimg")) mItems[from].derivedFrom.push_back(to);
                if (reference.type == fourcc("auxl")) mItems[from].auxiliaryOf.push_back(to);
            }
            if (reader.failed()) damaged("a damaged item reference");
        }
    }

    void readProperties(std::span<const std::uint8_t> payload) {
        const auto children = boxesIn(payload);
        const Box* ipco = find(children, fourcc("ipco"));
        if (!ipco) return;
        const auto properties = boxesIn(ipco->payload);
        for (const Box& box : children) {
            if (box.type != fourcc("ipma")) continue;
            Reader reader(box.payload);
            const std::uint32_t version = reader.u8();
            const std::uint32_t flags = std::uint32_t(reader.read(3));
            const std::uint32_t entries = reader.u32();
            for (std::uint32_t i = 0; i < entries && !reader.failed(); ++i) {
                Item& item = mItems[itemId(reader, version >= 1)];
                const std::uint32_t associations = reader.u8();
                for (std::uint32_t a = 0; a < associations && !reader.failed(); ++a) {
                    const std::uint32_t index = (flags & 1) ? reader.u16() & 0x7fff : reader.u8() & 0x7f;
                    if (index == 0 || index > properties.size()) continue;
                    applyProperty(item, properties[index - 1]);
                }
            }
            if (reader.failed()) damaged("a damaged property association box");
        }
    }

    static void applyProperty(Item& item, const Box& property) {
        if (property.type == fourcc("ispe")) {
            Reader reader(property.payload);
            reader.u32();
            const std::int64_t width = reader.u32(), height = reader.u32();
            if (reader.failed()) damaged("a damaged size property");
            item.declared = Size{width, height};
        } else if (property.type == fourcc("hvcC")) {
            readConfiguration(item, property.payload);
        } else if (property.type == fourcc("av1C")) {
            readAv1Configuration(item, property.payload);
        }
    }

    std::span<const std::uint8_t> mFile;
    std::span<const std::uint8_t> mItemData;
    std::uint32_t mPrimary = 0;
    std::map<std::uint32_t, Item> mItems;
};

// How far a conforming coded picture may reach past its declared size: a coding block, which
// the decoder crops off.
constexpr std::int64_t kCodingBlockMargin = 64;
// Derived pictures of derived pictures: identity of a grid of coded tiles is three levels.
constexpr int kMaxDerivationDepth = 8;

class CostCounter {
public:
    CostCounter(const Container& container, std::int64_t budget) : mContainer(container), mBudget(budget) {}

    // The coded pixels decoding `id` goes through, held to the budget as they add up.
    std::int64_t cost(std::uint32_t id, int depth = 0) {
        if (depth > kMaxDerivationDepth) damaged("pictures derived from each other too deeply");
        if (const auto known = mCosts.find(id); known != mCosts.end()) return known->second;
        const Item& item = mContainer.item(id);
        std::int64_t total = 0;
        if (item.type == fourcc("grid") || item.type == fourcc("iovl")) {
            total = derivedCost(item, depth);
        } else if (item.type == fourcc("iden")) {
            if (item.derivedFrom.size() != 1) damaged("an identity picture without one source");
            total = cost(item.derivedFrom.front(), depth + 1);
        } else if (item.type == fourcc("hvc1") || item.type == fourcc("av01")) {
            total = codedCost(item);
        } else {
            if (!item.declared) damaged("a coded picture without a declared size");
            checkImageSize(item.declared->width, item.declared->height, mBudget);
            total = item.declared->width * item.declared->height;
        }
        mCosts[id] = total;
        return total;
    }

private:
    std::int64_t codedCost(const Item& item) const {
        if (!item.declared) damaged("a coded picture without a declared size");
        checkImageSize(item.declared->width, item.declared->height, mBudget);
        std::optional<Size> coded = item.coded;
        // The decoder reads parameter sets (or sequence headers) in the coded data too, and
        // believes the last one.
        const auto data = mContainer.data(item);
        const int pictures =
            item.type == fourcc("av01") ? av1Pictures(item, data, coded) : hevcPictures(item, data, coded);
        if (pictures > 1) tooCostly("a still picture coded as " + std::to_string(pictures) + " pictures");
        if (!coded) return item.declared->width * item.declared->height;
        if (coded->width > item.declared->width + kCodingBlockMargin ||
            coded->height > item.declared->height + kCodingBlockMargin)
            tooCostly("a picture declared " + std::to_string(item.declared->width) + " x " +
                      std::to_string(item.declared->height) + " is coded " + std::to_string(coded->width) +
                      " x " + std::to_string(coded->height));
        checkImageSize(coded->width, coded->height, mBudget);
        return std::max(coded->width * coded->height, item.declared->width * item.declared->height);
    }

    static int hevcPictures(const Item& item, std::span<const std::uint8_t> data, std::optional<Size>& coded) {
        int pictures = 0;
        Reader reader(data);
        while (reader.remaining() > 0) {
            const auto nal = reader.take(std::size_t(reader.read(std::size_t(item.nalLengthSize))));
            if (reader.failed()) break; // the decoder meets the end of the data as damage
            const int type = nalType(nal);
            if (type == kSequenceParameterSet) noteSequence(coded, nal);
            // A slice segment that starts a picture (its first bit after the header).
            if (type >= 0 && type <= 31 && nal.size() > 2 && (nal[2] & 0x80)) ++pictures;
        }
        return pictures;
    }

    // The frames the decoder decodes: every frame unit, and every frame header but one that
    // shows an earlier frame again (show_existing_frame, its first bit, absent from the reduced
    // headers of a still picture).
    static int av1Pictures(Item item, std::span<const std::uint8_t> data, std::optional<Size>& coded) {
        int pictures = 0;
        for (const Av1Unit& unit : av1UnitsIn(data)) {
            if (unit.type == kAv1SequenceHeader) noteAv1Sequence(item, coded, unit.payload);
            if (unit.type == kAv1Frame) ++pictures;
            if (unit.type == kAv1FrameHeader &&
                (item.reducedStillHeader || unit.payload.empty() || !(unit.payload[0] & 0x80)))
                ++pictures;
        }
        return pictures;
    }

    // A grid of tiles or an overlay of pictures: its own canvas, then every source each time it
    // is placed.
    std::int64_t derivedCost(const Item& item, int depth) {
        const auto data = mContainer.data(item);
        Reader reader(data);
        reader.u8(); // version
        const bool wide = (reader.u8() & 1) != 0;
        const bool grid = item.type == fourcc("grid");
        std::int64_t rows = 0, columns = 0;
        if (grid) {
            rows = reader.u8() + 1;
            columns = reader.u8() + 1;
        } else {
            reader.take(8); // the fill colour
        }
        const std::int64_t width = wide ? reader.u32() : reader.u16();
        const std::int64_t height = wide ? reader.u32() : reader.u16();
        if (reader.failed()) damaged("a damaged derived picture description");
        checkImageSize(width, height, mBudget);
        const auto& sources = item.derivedFrom;
        if (sources.empty()) damaged("a derived picture without sources");
        if (sources.size() > std::size_t(kMaxHeifTiles))
            tooCostly("a picture made of " + std::to_string(sources.size()) + " pictures");
        if (grid) checkGridLayout(sources, rows, columns, width, height);
        std::int64_t total = width * height;
        for (const std::uint32_t source : sources) {
            total += cost(source, depth + 1);
            if (total > 2 * mBudget) tooCostly("decoding the picture goes through more pixels than we decode");
        }
        return total;
    }

    // Every tile of a grid lies at least partly on the canvas, which the tiles cover.
    void checkGridLayout(const std::vector<std::uint32_t>& tiles, std::int64_t rows, std::int64_t columns,
                         std::int64_t width, std::int64_t height) const {
        if (std::int64_t(tiles.size()) != rows * columns)
            damaged("a grid of " + std::to_string(rows) + " x " + std::to_string(columns) + " with " +
                    std::to_string(tiles.size()) + " tiles");
        const auto& first = mContainer.item(tiles.front());
        if (!first.declared) damaged("a tile without a declared size");
        const Size tile = *first.declared;
        if (tile.width <= 0 || tile.height <= 0) damaged("an empty tile");
        if ((columns - 1) * tile.width >= width || (rows - 1) * tile.height >= height)
            tooCostly("a grid of " + std::to_string(rows) + " x " + std::to_string(columns) + " tiles of " +
                      std::to_string(tile.width) + " x " + std::to_string(tile.height) + " for a picture of " +
                      std::to_string(width) + " x " + std::to_string(height));
    }

    const Container& mContainer;
    std::int64_t mBudget;
    std::map<std::uint32_t, std::int64_t> mCosts;
};

} // namespace

void checkHeifDecodingCost(std::span<const std::uint8_t> bytes, std::int64_t pixelBudget) {
    const Container container(bytes);
    CostCounter counter(container, pixelBudget);
    counter.cost(container.primary());
    // An alpha picture of the primary is decoded along with it; auxiliary pictures are checked as
    // such when they are of a kind the decoder reads (a depth map in a format it does not know is
    // left alone, as the decoder leaves it).
    for (const auto& [id, item] : container.items()) {
        const bool decodable = item.type == fourcc("hvc1") || item.type == fourcc("av01") ||
                               item.type == fourcc("grid") || item.type == fourcc("iovl") ||
                               item.type == fourcc("iden");
        if (decodable && std::ranges::find(item.auxiliaryOf, container.primary()) != item.auxiliaryOf.end())
            counter.cost(id);
    }
}

} // namespace tessaly::platform::codecs
