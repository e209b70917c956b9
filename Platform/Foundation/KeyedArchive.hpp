#pragma once

#include "Platform/Foundation/PropertyList.hpp"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// An archive that is not a keyed archive or whose object graph is broken.
struct KeyedArchiveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Something an object writes its members to. Only a KeyedArchiver stores them by key; other
// coders exist so that an object can refuse them.
class Coder {
public:
    virtual ~Coder() = default;
};

// Writes an object graph in the keyed-archive form: a property list with "$archiver"
// ("NSKeyedArchiver"), "$version" (100000), "$top" ({"root": uid}) and "$objects" (index 0 is
// "$null"). Objects are dictionaries with "$class" pointing at a class record {"$classname",
// "$classes"}. Property-list values stored under a key are archived the way plain objects are:
// strings, numbers, Booleans and data inline; arrays as "NSArray" ("NS.objects") and dictionaries
// as "NSDictionary" ("NS.keys", "NS.objects").
class KeyedArchiver : public Coder {
public:
    // The object's class name followed by its superclasses, most derived first.
    using ClassChain = std::vector<std::string>;
    using Encoder = std::function<void(KeyedArchiver&)>;

    // An archive whose root object is of `classes` and whose members `encode` writes.
    static PropertyList archive(const ClassChain& classes, const Encoder& encode);

    // Stores a property-list value under the key of the object being written.
    void encode(std::string_view key, const PropertyList& value);

private:
    KeyedArchiver() = default;
    PropertyList::Uid add(const PropertyList& value);
    PropertyList::Uid classRecord(const ClassChain& classes);

    PropertyList::Array mObjects;
    std::map<std::string, PropertyList::Uid, std::less<>> mClasses;
    PropertyList::Dictionary* mCurrent = nullptr;
};

// Reads a keyed archive written in that form.
class KeyedUnarchiver {
public:
    // Throws KeyedArchiveError when `archive` is not a keyed archive with a root object.
    explicit KeyedUnarchiver(PropertyList archive);

    // The class name the root object was archived under.
    std::string rootClassName() const;
    // The root object's member names in key order ("$class" left out).
    std::vector<std::string> rootKeys() const;
    // The root object's member as a plain property-list tree; no value when it is missing.
    // Throws KeyedArchiveError for a broken graph (a uid out of range, a cycle).
    std::optional<PropertyList> decode(std::string_view key) const;

private:
    PropertyList resolve(const PropertyList& value, int depth) const;
    const PropertyList::Dictionary& root() const;
    PropertyList mArchive;
    const PropertyList::Array* mObjects = nullptr;
    const PropertyList::Dictionary* mRoot = nullptr;
};

} // namespace tessaly::platform
