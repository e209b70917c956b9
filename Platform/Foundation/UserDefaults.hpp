#pragma once

#include "Platform/Foundation/PropertyList.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// A user-defaults domain: typed values under string keys, kept in one binary property list per
// domain, "$XDG_CONFIG_HOME/tessaly/<domain>.plist". The standard domain is named "tessaly";
// suites are further domains by name.
//
// A UserDefaults object is a handle: copies, and every object made for the same suite in this
// process, share one domain, so they always agree.
//
// Reads look at the stored values first and then at the registered defaults (a layer kept in
// memory only, for keys that hold nothing). Every change is written to the file whole and
// atomically on a writer thread of the domain, right away; changes made while a write runs go
// out together in the next one. synchronize() waits for the file to be current; the domain's
// last handle going away (at the latest, at normal exit) does the same.
//
// A file that cannot be read as a dictionary property list is moved aside to
// "<name>.corrupt-<UTC time>" (never deleted), the domain starts empty, and one error line is
// logged.
//
// Every member may be called from any thread. Observers are called on the thread that made the
// change, after it is made, with no lock held.
class UserDefaults {
public:
    using Observer = std::function<void(const std::string& key)>;
    struct ObserverToken {
        std::uint64_t id = 0;
        bool operator==(const ObserverToken&) const = default;
    };

    // The standard domain "tessaly", made on first use.
    static UserDefaults& standard();
    // The domain of a suite. The name must be usable as a file name (not empty, no "/").
    explicit UserDefaults(std::string_view suiteName);
    // A read-only domain holding the dictionary of a property-list file (binary or XML), such as
    // another application's preferences. No value when the file is missing or is no dictionary
    // property list (the latter is logged). Changing it is a broken contract.
    [[nodiscard]] static std::optional<UserDefaults> foreignSuite(std::string_view suiteName,
                                                                  const std::filesystem::path& file);

    const std::string& suiteName() const;
    const std::filesystem::path& filePath() const;
    bool isReadOnly() const;

    // The stored value, else the registered one; no value when the key holds neither.
    std::optional<PropertyList> object(std::string_view key) const;

    // Typed reads with the usual conversions. Missing keys and values that do not convert give
    // false, 0 or no value.
    //   bool: a Boolean; a number other than 0; a string "YES" or "true" (any case) or the text
    //         of a number other than 0.
    //   integer: an integer; a real truncated towards zero (clamped to 64 bits, NaN gives 0);
    //            a Boolean as 0 or 1; the text of a number ("12" gives 12, "12.7" gives 12).
    //   double: a real; an integer; a Boolean as 0 or 1; the text of a number.
    //   string: a string; a number as its decimal text (0.5 gives "0.5", 2.0 gives "2", a
    //           Boolean "1" or "0"); no value for anything else.
    //   stringArray: an array whose items are all strings.
    //   array, dictionary, data, date: a value of exactly that type.
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;
    std::optional<PropertyList::Array> arrayForKey(std::string_view key) const;
    std::optional<PropertyList::Dictionary> dictionaryForKey(std::string_view key) const;
    std::optional<PropertyList::Data> dataForKey(std::string_view key) const;
    std::optional<PropertyList::Date> dateForKey(std::string_view key) const;

    // Stores a value and tells the observers. Throws PropertyListError, storing nothing, for a
    // value a property list cannot hold (a date out of range, a NUL character in a text).
    void set(std::string_view key, PropertyList value);
    // Removes the stored value (a registered one shows through again).
    void removeObject(std::string_view key);
    // Adds to the registration layer; entries replace registered entries of the same key.
    void registerDefaults(const PropertyList::Dictionary& defaults);

    // Every key with its value as reads see it: registered values overlaid by stored ones.
    PropertyList::Dictionary dictionaryRepresentation() const;
    // The stored values alone.
    PropertyList::Dictionary persistentDomain() const;
    // Removes every stored value and the domain's file. Registered values stay.
    void removeDomain();

    // Waits until the file holds every change made so far. False when writing failed (the
    // failure is logged); the changes stay in memory and the next change or call tries again.
    bool synchronize();

    // Called with the key after each set, after each removal of a stored value (also for every
    // key of a removed domain), and for keys whose value a registration changed.
    ObserverToken addObserver(Observer observer);
    void removeObserver(ObserverToken token);

    // Why the last save failed; none while the file holds what was last saved.
    std::optional<std::string> saveFailure() const;
    // Called when saving starts failing (with the failure) and when a save succeeds again after
    // failing (with none); not for each further failure. Called on the domain's writer thread,
    // with no lock held: a caller that draws from it hands the news to its own thread.
    using SaveObserver = std::function<void(const std::optional<std::string>& failure)>;
    ObserverToken addSaveObserver(SaveObserver observer);
    void removeSaveObserver(ObserverToken token);

    struct Domain;

private:
    explicit UserDefaults(std::shared_ptr<Domain> domain) : mDomain(std::move(domain)) {}
    std::shared_ptr<Domain> mDomain;
};

} // namespace tessaly::platform
