/*
 * Turns IPC values into bytes and back, as one kind byte followed by a body that depends on the
 * kind; arrays, dictionaries and objects recurse. encode() appends to a byte string and a
 * descriptor list, and decode() walks the same layout with an offset that each read moves forward.
 * The two switches must therefore agree on field order and widths. Reads check the bytes left
 * through need() before they touch them.
 */
#include "Platform/Ipc/IpcCodec.hpp"

#include "Platform/Gpu/SharedSurface.hpp"

#include <bit>
#include <cstring>

namespace tessaly::platform::IpcCodec {

namespace {

constexpr int maximumDepth = 64;

// The offset is compared first so the subtraction cannot wrap, and offset + count is never formed,
// as it could overflow. With 10 bytes, offset 8 and count 4, only 2 are left and it throws.
void need(const std::string& bytes, std::size_t offset, std::size_t count) {
    if (offset > bytes.size() || bytes.size() - offset < count)
        throw IpcCodecError("truncated value");
}

// The bit pattern travels, not a rounded text form, so the double comes back exactly.
void putDouble(std::string& bytes, double value) {
    putUnsigned(bytes, std::bit_cast<std::uint64_t>(value), 8);
}

double getDouble(const std::string& bytes, std::size_t& offset) {
    return std::bit_cast<double>(getUnsigned(bytes, offset, 8));
}

IpcValue decodeAt(const std::string& bytes, std::size_t& offset,
                  const std::vector<int>& descriptors, int depth) {
    // The outermost value is at depth 0, so a value inside 64 containers still decodes and one
    // inside 65 throws. This bounds the recursion, whose depth the input decides.
    if (depth > maximumDepth) throw IpcCodecError("value nested too deeply");
    auto kind = static_cast<IpcValue::Kind>(getUnsigned(bytes, offset, 1));
    using Kind = IpcValue::Kind;
    switch (kind) {
    case Kind::null:
        return {};
    case Kind::boolean:
        return IpcValue(getUnsigned(bytes, offset, 1) != 0);
    case Kind::integer:
        return IpcValue(static_cast<std::int64_t>(getUnsigned(bytes, offset, 8)));
    case Kind::unsigned32:
        return IpcValue(static_cast<std::uint32_t>(getUnsigned(bytes, offset, 4)));
    case Kind::real:
        return IpcValue(getDouble(bytes, offset));
    case Kind::string:
        return IpcValue(getString(bytes, offset));
    case Kind::data: {
        auto text = getString(bytes, offset);
        return IpcValue(IpcValue::Data(text.begin(), text.end()));
    }
    case Kind::array: {
        auto count = getUnsigned(bytes, offset, 4);
        need(bytes, offset, count); // each element takes at least one byte
        IpcValue::Array array;
        // The check above bounds this reservation: a count of 4 billion in a 20-byte message has
        // already thrown.
        array.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i)
            array.push_back(decodeAt(bytes, offset, descriptors, depth + 1));
        return IpcValue(std::move(array));
    }
    case Kind::dictionary: {
        auto count = getUnsigned(bytes, offset, 4);
        need(bytes, offset, count);
        IpcValue::Dictionary dictionary;
        for (std::uint64_t i = 0; i < count; ++i) {
            // Key and value are read in separate statements because the order of argument
            // evaluation is not fixed and both move the same offset. A repeated key keeps its last
            // value.
            auto key = getString(bytes, offset);
            dictionary.insert_or_assign(std::move(key),
                                        decodeAt(bytes, offset, descriptors, depth + 1));
        }
        return IpcValue(std::move(dictionary));
    }
    case Kind::url:
        return IpcValue(IpcUrl{.text = getString(bytes, offset)});
    case Kind::error: {
        IpcError error;
        error.domain = getString(bytes, offset);
        error.code = static_cast<std::int64_t>(getUnsigned(bytes, offset, 8));
        error.description = getString(bytes, offset);
        return IpcValue(std::move(error));
    }
    case Kind::uuid: {
        need(bytes, offset, 16);
        IpcUuid uuid;
        std::memcpy(uuid.bytes.data(), bytes.data() + offset, 16);
        offset += 16;
        return IpcValue(uuid);
    }
    case Kind::size: {
        IpcSize size;
        size.width = getDouble(bytes, offset);
        size.height = getDouble(bytes, offset);
        return IpcValue(size);
    }
    case Kind::surface: {
        auto index = getUnsigned(bytes, offset, 4);
        if (index >= descriptors.size()) throw IpcCodecError("surface descriptor missing");
        auto surface = SharedSurface::fromFileDescriptor(descriptors[index]);
        if (!surface) throw IpcCodecError("descriptor holds no surface");
        return IpcValue(std::move(surface));
    }
    case Kind::object: {
        auto className = getString(bytes, offset);
        auto count = getUnsigned(bytes, offset, 4);
        need(bytes, offset, count);
        std::vector<std::pair<std::string, IpcValue>> members;
        for (std::uint64_t i = 0; i < count; ++i) {
            auto label = getString(bytes, offset);
            members.emplace_back(std::move(label), decodeAt(bytes, offset, descriptors, depth + 1));
        }
        return IpcValue::object(std::move(className), std::move(members));
    }
    }
    // A kind byte that matches no enumerator matches no case and ends here.
    throw IpcCodecError("unknown value kind");
}

} // namespace

// Lowest byte first, whatever the machine's own order: 0x1234 with width 2 gives 34 and then 12.
// Bits above the width are dropped.
void putUnsigned(std::string& bytes, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The cast to uint8_t comes before widening because char may be signed: 0xff would otherwise
// extend to all ones and overwrite the higher bytes. The offset moves only after need() has
// passed, so a failed read leaves it in place.
std::uint64_t getUnsigned(const std::string& bytes, std::size_t& offset, int width) {
    need(bytes, offset, static_cast<std::size_t>(width));
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[offset + i]))
                 << (8 * i);
    offset += static_cast<std::size_t>(width);
    return value;
}

void putString(std::string& bytes, std::string_view text) {
    putUnsigned(bytes, text.size(), 4);
    bytes.append(text);
}

// The length is checked before substr(), which would otherwise return a shorter string without
// complaint.
std::string getString(const std::string& bytes, std::size_t& offset) {
    auto length = getUnsigned(bytes, offset, 4);
    need(bytes, offset, length);
    std::string text = bytes.substr(offset, length);
    offset += length;
    return text;
}

void encode(const IpcValue& value, std::string& bytes, std::vector<int>& descriptors) {
    using Kind = IpcValue::Kind;
    // A surface value that holds no surface is written as null, so it decodes as a null value and
    // takes no descriptor slot.
    if (value.kind() == Kind::surface && !value.surface()) {
        putUnsigned(bytes, static_cast<std::uint64_t>(Kind::null), 1);
        return;
    }
    putUnsigned(bytes, static_cast<std::uint64_t>(value.kind()), 1);
    switch (value.kind()) {
    case Kind::null:
        break;
    case Kind::boolean:
        putUnsigned(bytes, *value.boolean() ? 1 : 0, 1);
        break;
    case Kind::integer:
        putUnsigned(bytes, static_cast<std::uint64_t>(*value.integer()), 8);
        break;
    case Kind::unsigned32:
        putUnsigned(bytes, *value.unsigned32(), 4);
        break;
    case Kind::real:
        putDouble(bytes, *value.real());
        break;
    case Kind::string:
        putString(bytes, *value.string());
        break;
    case Kind::data: {
        // Data shares the string form, a length and raw bytes, so zero bytes pass unchanged.
        auto& data = *value.get<IpcValue::Data>();
        putString(bytes, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        break;
    }
    case Kind::array:
        putUnsigned(bytes, value.array()->size(), 4);
        for (auto& element : *value.array())
            encode(element, bytes, descriptors);
        break;
    case Kind::dictionary:
        putUnsigned(bytes, value.dictionary()->size(), 4);
        for (auto& [key, element] : *value.dictionary()) {
            putString(bytes, key);
            encode(element, bytes, descriptors);
        }
        break;
    case Kind::url:
        putString(bytes, value.get<IpcUrl>()->text);
        break;
    case Kind::error:
        putString(bytes, value.error()->domain);
        putUnsigned(bytes, static_cast<std::uint64_t>(value.error()->code), 8);
        putString(bytes, value.error()->description);
        break;
    case Kind::uuid:
        bytes.append(reinterpret_cast<const char*>(value.uuid()->bytes.data()), 16);
        break;
    case Kind::size:
        putDouble(bytes, value.size()->width);
        putDouble(bytes, value.size()->height);
        break;
    case Kind::surface:
        // The index is the list's size before the push: with two descriptors already there, this
        // surface becomes 2. The caller must therefore pass one list for all values of a message.
        putUnsigned(bytes, descriptors.size(), 4);
        descriptors.push_back(value.surface()->fileDescriptor());
        break;
    case Kind::object: {
        auto object = value.object();
        putString(bytes, object->className);
        putUnsigned(bytes, object->members.size(), 4);
        for (auto& [label, member] : object->members) {
            putString(bytes, label);
            encode(member, bytes, descriptors);
        }
        break;
    }
    }
}

IpcValue decode(const std::string& bytes, std::size_t& offset,
                const std::vector<int>& descriptors) {
    return decodeAt(bytes, offset, descriptors, 0);
}

} // namespace tessaly::platform::IpcCodec
