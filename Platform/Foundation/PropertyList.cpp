#include "Platform/Foundation/PropertyList.hpp"

#include "Platform/Foundation/AtomicFile.hpp"

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>
#include <map>
#include <memory>

namespace tessaly::platform {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, the reference date of property-list dates.
constexpr double kReferenceDateSince1970 = 978307200.0;
// Deeper nesting than this is refused on reading and writing, so a hostile file cannot exhaust
// the stack through our recursion.
constexpr int kMaximumDepth = 512;

// A binary file whose references, followed out, would make more values than this is refused: a
// few shared objects can otherwise stand for billions of copies.
constexpr std::uint64_t kMaximumExpandedValues = 1u << 22;
// Likewise for the bytes the values take once copied out (their texts and data, and a share for
// each value): a few hundred bytes could otherwise stand for gigabytes. The file's own size is
// allowed on top, so large values that are not shared are still read.
constexpr std::uint64_t kMaximumExpandedBytes = 64u << 20;
constexpr std::uint64_t kBytesPerValue = 64;

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

[[noreturn]] void fail(const std::string& what) { throw PropertyListError(what); }

// A well-formed value this library cannot represent (a date outside 1933-2069).
struct UnrepresentableValue : PropertyListError {
    using PropertyListError::PropertyListError;
};

// While a list is read keeping what it can: the keys of the top dictionary left out.
thread_local std::vector<std::string>* tDroppedKeys = nullptr;

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool isUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        int length = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - at < std::size_t(length)) return false;
        for (int index = 1; index < length; ++index) {
            const auto next = static_cast<unsigned char>(text[at + std::size_t(index)]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        at += std::size_t(length);
    }
    return true;
}

// Text as read: binary files may hold "ASCII" strings with bytes above 127 (and damaged UTF-16
// ones); those bytes are taken as Latin-1, so every text read can be written again.
std::string readText(const char* text, std::size_t length) {
    std::string_view bytes(text ? text : "", text ? length : 0);
    if (isUtf8(bytes)) return std::string(bytes);
    std::string result;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            result += c;
        } else {
            result += static_cast<char>(0xC0 | (byte >> 6));
            result += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return result;
}

PropertyList fromNode(plist_t node, PropertyList::Format format, int depth);

PropertyList::Date dateFromNode(plist_t node) {
    int32_t seconds = 0, microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    // The library saturates dates it cannot hold to the smallest 32-bit value.
    if (seconds == std::numeric_limits<int32_t>::min())
        throw UnrepresentableValue("the property list holds a date out of the supported range");
    // The library splits a date into its whole seconds truncated towards zero and the size of the
    // fraction, so the fraction of a date before 2001 counts backwards.
    double fraction = microseconds / 1e6;
    double sinceReference = seconds < 0 ? seconds - fraction : seconds + fraction;
    return {sinceReference + kReferenceDateSince1970};
}

PropertyList arrayFromNode(plist_t node, PropertyList::Format format, int depth) {
    PropertyList::Array array;
    uint32_t count = plist_array_get_size(node);
    array.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        plist_t item = plist_array_get_item(node, index);
        if (!item) fail("the property list has an array with a missing item");
        array.push_back(fromNode(item, format, depth + 1));
    }
    return array;
}

PropertyList dictionaryFromNode(plist_t node, PropertyList::Format format, int depth) {
    // The XML form writes a uid as a dictionary with the single key "CF$UID".
    if (format == PropertyList::Format::xml && plist_dict_get_size(node) == 1) {
        plist_t uid = plist_dict_get_item(node, "CF$UID");
        if (uid && plist_get_node_type(uid) == PLIST_UINT) {
            uint64_t value = 0;
            plist_get_uint_val(uid, &value);
            return PropertyList::Uid{value};
        }
    }
    PropertyList::Dictionary dictionary;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    if (!iterator) fail("the property list's dictionary cannot be read");
    std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
    for (uint32_t count = plist_dict_get_size(node); count > 0; --count) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iterator, &key, &value);
        std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
        if (!key || !value) fail("the property list has a dictionary key without a value");
        auto name = readText(key, std::strlen(key));
        if (depth == 0 && tDroppedKeys) {
            try {
                dictionary.insert_or_assign(name, fromNode(value, format, depth + 1));
            } catch (const UnrepresentableValue&) {
                tDroppedKeys->push_back(std::move(name));
            }
            continue;
        }
        dictionary.insert_or_assign(std::move(name), fromNode(value, format, depth + 1));
    }
    return dictionary;
}

PropertyList fromNode(plist_t node, PropertyList::Format format, int depth) {
    if (depth > kMaximumDepth) fail("the property list is nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return static_cast<std::int64_t>(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return readText(text, length);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        auto bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        return PropertyList::Data(bytes, bytes ? bytes + length : bytes);
    }
    case PLIST_DATE: return dateFromNode(node);
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return PropertyList::Uid{value};
    }
    case PLIST_ARRAY: return arrayFromNode(node, format, depth);
    case PLIST_DICT: return dictionaryFromNode(node, format, depth);
    default: fail("the property list holds a value of an unknown type");
    }
}

// Whole seconds and microseconds since 2001 as the library takes them.
std::pair<int32_t, int32_t> dateParts(PropertyList::Date date) {
    double sinceReference = date.secondsSince1970 - kReferenceDateSince1970;
    double seconds = std::floor(sinceReference);
    double microseconds = std::round((sinceReference - seconds) * 1e6);
    if (microseconds >= 1e6) {
        seconds += 1;
        microseconds = 0;
    }
    if (!std::isfinite(sinceReference) || seconds < std::numeric_limits<int32_t>::min() + 1.0 ||
        seconds > std::numeric_limits<int32_t>::max())
        fail("a date out of the supported range cannot be written to a property list");
    return {static_cast<int32_t>(seconds), static_cast<int32_t>(microseconds)};
}

const char* cText(const std::string& text) {
    if (text.find('\0') != std::string::npos)
        fail("a text with a NUL character cannot be written to a property list");
    // The writer would turn it into text that cannot be read back.
    if (!isUtf8(text)) fail("a text that is not UTF-8 cannot be written to a property list");
    return text.c_str();
}

Node toNode(const PropertyList& value, int depth);

Node arrayNode(const PropertyList::Array& array, int depth) {
    Node node(plist_new_array());
    for (const auto& item : array) {
        auto child = toNode(item, depth + 1);
        plist_array_append_item(node.get(), child.release());
    }
    return node;
}

Node dictionaryNode(const PropertyList::Dictionary& dictionary, int depth) {
    Node node(plist_new_dict());
    for (const auto& [key, item] : dictionary) {
        const char* text = cText(key);
        auto child = toNode(item, depth + 1);
        plist_dict_set_item(node.get(), text, child.release());
    }
    return node;
}

Node toNode(const PropertyList& value, int depth) {
    if (depth > kMaximumDepth) fail("the value is nested too deeply for a property list");
    switch (value.type()) {
    case PropertyList::Type::boolean: return Node(plist_new_bool(*value.boolean() ? 1 : 0));
    case PropertyList::Type::integer:
        return Node(plist_new_uint(static_cast<uint64_t>(*value.integer())));
    case PropertyList::Type::real: return Node(plist_new_real(*value.real()));
    case PropertyList::Type::string: return Node(plist_new_string(cText(*value.string())));
    case PropertyList::Type::data: {
        const auto& bytes = *value.data();
        return Node(plist_new_data(bytes.empty() ? "" : reinterpret_cast<const char*>(bytes.data()),
                                   bytes.size()));
    }
    case PropertyList::Type::date: {
        auto [seconds, microseconds] = dateParts(*value.date());
        return Node(plist_new_date(seconds, microseconds));
    }
    case PropertyList::Type::uid: return Node(plist_new_uid(value.uid()->value));
    case PropertyList::Type::array: return arrayNode(*value.array(), depth);
    case PropertyList::Type::dictionary: return dictionaryNode(*value.dictionary(), depth);
    }
    fail("the value has an unknown type");
}

// The library reads nested values recursively, so it is only given files whose nesting (and, for
// the binary form, whose number of values once shared references are copied out) is within our
// limits, and whose dictionary keys it can read. Both checks walk the file without recursion.
class BinaryShapeCheck {
public:
    explicit BinaryShapeCheck(std::string_view bytes) : mBytes(bytes) {}

    void run() {
        constexpr std::size_t kTrailerSize = 32;
        if (mBytes.size() < 8 + kTrailerSize) fail("the binary property list is too short");
        const std::size_t trailer = mBytes.size() - kTrailerSize;
        mOffsetSize = byte(trailer + 6);
        mReferenceSize = byte(trailer + 7);
        const auto objectCount = number(trailer + 8, 8);
        const auto topObject = number(trailer + 16, 8);
        mOffsetTable = number(trailer + 24, 8);
        if (mOffsetSize < 1 || mOffsetSize > 8 || mReferenceSize < 1 || mReferenceSize > 8 ||
            *objectCount == 0 || *objectCount > mBytes.size() || *topObject >= *objectCount ||
            *mOffsetTable > trailer || (trailer - *mOffsetTable) / mOffsetSize < *objectCount)
            fail("the binary property list's trailer is corrupt");
        mObjectCount = *objectCount;
        walk(*topObject);
    }

private:
    struct Frame {
        std::uint64_t object;
        std::vector<std::uint64_t> children;
        std::size_t next = 0;
        std::uint64_t height = 0;   // nesting below this object
        std::uint64_t expanded = 1; // values once shared references are copied out
        std::uint64_t bytes = 0;    // their size once copied out
    };
    struct Known {
        std::uint64_t height;
        std::uint64_t expanded;
        std::uint64_t bytes;
    };

    int byte(std::size_t offset) const { return static_cast<unsigned char>(mBytes[offset]); }

    std::optional<std::uint64_t> number(std::uint64_t offset, std::uint64_t size) const {
        if (offset > mBytes.size() || size > mBytes.size() - offset || size > 8) return std::nullopt;
        std::uint64_t value = 0;
        for (std::uint64_t index = 0; index < size; ++index)
            value = (value << 8) | static_cast<unsigned char>(mBytes[offset + index]);
        return value;
    }

    [[noreturn]] static void corrupt() { fail("the binary property list is corrupt"); }

    // Where an object starts, and its marker's count (with the extended count read).
    std::pair<std::uint64_t, std::uint64_t> header(std::uint64_t object) const {
        auto offset = number(*mOffsetTable + object * mOffsetSize, mOffsetSize);
        if (!offset || *offset >= mBytes.size()) corrupt();
        std::uint64_t count = byte(*offset) & 0xF;
        std::uint64_t position = *offset + 1;
        if (count == 0xF) {
            if (position >= mBytes.size() || (byte(position) >> 4) != 0x1) corrupt();
            const std::uint64_t size = std::uint64_t{1} << (byte(position) & 0xF);
            auto extended = number(position + 1, size);
            if (!extended) corrupt();
            count = *extended;
            position += 1 + size;
        }
        return {position, count};
    }

    // Dictionary keys must be strings without NUL characters, which the library cannot handle.
    void checkKey(std::uint64_t object) const {
        auto offset = number(*mOffsetTable + object * mOffsetSize, mOffsetSize);
        if (!offset || *offset >= mBytes.size()) corrupt();
        const int kind = byte(*offset) >> 4;
        if (kind != 0x5 && kind != 0x6) fail("the binary property list has a key that is no text");
        auto [position, count] = header(object);
        const std::uint64_t unit = kind == 0x5 ? 1 : 2;
        if (position > mBytes.size() || count > (mBytes.size() - position) / unit) corrupt();
        for (std::uint64_t index = 0; index < count; ++index) {
            bool nul = byte(position + index * unit) == 0 &&
                       (unit == 1 || byte(position + index * unit + 1) == 0);
            if (nul) fail("the binary property list has a key with a NUL character");
        }
    }

    // The references an array, set or dictionary holds; empty for other values.
    std::vector<std::uint64_t> children(std::uint64_t object) const {
        auto offset = number(*mOffsetTable + object * mOffsetSize, mOffsetSize);
        if (!offset || *offset >= mBytes.size()) corrupt();
        const int kind = byte(*offset) >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) return {};
        auto [position, count] = header(object);
        if (kind == 0xD) {
            if (count > mBytes.size()) corrupt();
            count *= 2;
        }
        if (position > mBytes.size() || count > (mBytes.size() - position) / mReferenceSize) corrupt();
        std::vector<std::uint64_t> references;
        references.reserve(count);
        for (std::uint64_t index = 0; index < count; ++index) {
            auto reference = number(position + index * mReferenceSize, mReferenceSize);
            if (!reference || *reference >= mObjectCount) corrupt();
            if (kind == 0xD && index < count / 2) checkKey(*reference);
            references.push_back(*reference);
        }
        return references;
    }

    void walk(std::uint64_t top) {
        std::map<std::uint64_t, Known> known;
        std::vector<bool> onPath(mObjectCount, false);
        std::vector<Frame> stack;
        auto enter = [&](std::uint64_t object) {
            onPath[object] = true;
            stack.push_back({object, children(object)});
            stack.back().bytes = ownBytes(object);
        };
        enter(top);
        while (!stack.empty()) {
            auto& frame = stack.back();
            if (frame.next < frame.children.size()) {
                const auto child = frame.children[frame.next++];
                if (onPath[child]) fail("the binary property list refers to itself");
                if (auto found = known.find(child); found != known.end()) {
                    add(frame, found->second);
                    continue;
                }
                if (stack.size() > static_cast<std::size_t>(kMaximumDepth))
                    fail("the property list is nested too deeply");
                enter(child);
                continue;
            }
            const Known result{frame.height, frame.expanded, frame.bytes};
            onPath[frame.object] = false;
            known.emplace(frame.object, result);
            stack.pop_back();
            if (!stack.empty()) add(stack.back(), result);
        }
    }

    void add(Frame& frame, const Known& child) const {
        frame.height = std::max(frame.height, child.height + 1);
        frame.expanded += child.expanded;
        if (frame.height > static_cast<std::uint64_t>(kMaximumDepth))
            fail("the property list is nested too deeply");
        if (frame.expanded > kMaximumExpandedValues)
            fail("the binary property list holds too many values");
        frame.bytes += child.bytes;
        if (frame.bytes > kMaximumExpandedBytes + mBytes.size())
            fail("the binary property list holds too much once its shared values are copied out");
    }

    // The bytes one value takes once read: a share for the value, and its text or data (UTF-16
    // text may take up to three bytes a unit as UTF-8).
    std::uint64_t ownBytes(std::uint64_t object) const {
        auto offset = number(*mOffsetTable + object * mOffsetSize, mOffsetSize);
        if (!offset || *offset >= mBytes.size()) corrupt();
        const int kind = byte(*offset) >> 4;
        if (kind != 0x4 && kind != 0x5 && kind != 0x6) return kBytesPerValue;
        const auto count = header(object).second;
        if (count > mBytes.size()) corrupt();
        return kBytesPerValue + count * (kind == 0x6 ? 3 : 1);
    }

    std::string_view mBytes;
    int mOffsetSize = 0;
    int mReferenceSize = 0;
    std::uint64_t mObjectCount = 0;
    std::optional<std::uint64_t> mOffsetTable;
};

// Element nesting of an XML text, skipping comments, declarations and quoted attribute values.
void checkXmlNesting(std::string_view text) {
    const int limit = kMaximumDepth + 8; // the plist element, keys and values are elements too
    int depth = 0;
    std::size_t position = 0;
    while ((position = text.find('<', position)) != std::string_view::npos) {
        auto rest = text.substr(position);
        std::string_view closing = ">";
        if (rest.starts_with("<!--")) closing = "-->";
        else if (rest.starts_with("<![CDATA[")) closing = "]]>";
        else if (rest.starts_with("<?")) closing = "?>";
        if (closing != ">" || rest.starts_with("<!")) {
            auto end = text.find(closing, position);
            if (end == std::string_view::npos) return;
            position = end + closing.size();
            continue;
        }
        std::size_t end = position + 1;
        char quote = 0;
        while (end < text.size() && (quote || text[end] != '>')) {
            if (quote && text[end] == quote) quote = 0;
            else if (!quote && (text[end] == '"' || text[end] == '\'')) quote = text[end];
            ++end;
        }
        if (end >= text.size()) return;
        if (text[position + 1] == '/') --depth;
        else if (text[end - 1] != '/' && ++depth > limit) fail("the property list is nested too deeply");
        position = end + 1;
    }
}

} // namespace

const PropertyList* PropertyList::find(std::string_view key) const {
    const auto* entries = dictionary();
    if (!entries) return nullptr;
    auto found = entries->find(key);
    return found == entries->end() ? nullptr : &found->second;
}

PropertyList PropertyList::parse(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) fail("the property list is too large");
    constexpr std::string_view kBinaryMagic = "bplist";
    const bool binary = bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic;
    plist_t root = nullptr;
    const auto length = static_cast<uint32_t>(bytes.size());
    if (binary) {
        BinaryShapeCheck(bytes).run();
        plist_from_bin(bytes.data(), length, &root);
    } else if (!bytes.empty()) {
        checkXmlNesting(bytes);
        plist_from_xml(bytes.data(), length, &root);
    }
    if (!root)
        fail(binary ? "the binary property list is corrupt" : "the text is no XML property list");
    Node owner(root);
    return fromNode(root, binary ? Format::binary : Format::xml, 0);
}

PropertyList PropertyList::readFileKeepingWhatItCan(const std::filesystem::path& path,
                                                   std::vector<std::string>& droppedKeys) {
    struct Scope {
        explicit Scope(std::vector<std::string>& keys) { tDroppedKeys = &keys; }
        ~Scope() { tDroppedKeys = nullptr; }
    } scope(droppedKeys);
    return readFile(path);
}

PropertyList PropertyList::readFile(const std::filesystem::path& path) {
    auto bytes = AtomicFile::read(path);
    try {
        return parse(bytes);
    } catch (const PropertyListError& error) {
        throw PropertyListError(path.string() + ": " + error.what());
    }
}

std::string PropertyList::serialize(Format format) const {
    Node root = toNode(*this, 0);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == Format::binary) {
        plist_to_bin(root.get(), &bytes, &length);
        if (!bytes) fail("the binary property list could not be made");
        std::string result(bytes, length);
        plist_to_bin_free(bytes);
        return result;
    }
    plist_to_xml(root.get(), &bytes, &length);
    if (!bytes) fail("the XML property list could not be made");
    std::string result(bytes, length);
    plist_to_xml_free(bytes);
    return result;
}

} // namespace tessaly::platform
