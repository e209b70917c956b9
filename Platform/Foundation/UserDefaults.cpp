/*
 * Keeps settings per suite in memory and saves them as a property list from a background thread.
 * UserDefaults objects for the same file share one Domain, found through a registry; its mutex
 * guards the values, the observers and the save counters. A change updates the stored values and
 * raises a counter under that lock, then tells observers after releasing it, while the writer
 * thread saves a snapshot. Reads try stored values first and registered defaults second, and the
 * typed getters convert what they find. Suites opened from a foreign file are read once and refuse
 * changes.
 */
#include "Platform/Foundation/UserDefaults.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Foundation/Verify.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace tessaly::platform {

namespace {

const Log& defaultsLog() {
    static const Log log("tessaly", "defaults");
    return log;
}

constexpr std::string_view kStandardDomain = "tessaly";

// The name goes into the path as it is, so the constructor checks it with isUsableSuiteName first.
std::filesystem::path domainFile(std::string_view suiteName) {
    return Paths::config() / "tessaly" / (std::string(suiteName) + ".plist");
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

// The whole text must be a number: "12px" gives no value, " +1.5 " gives 1.5. The plus sign is
// removed because from_chars does not accept one. Words such as "nan" do parse, which is why
// boolForKey tests for NaN.
std::optional<double> numberInText(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "3.5" stops at the point and gives no value, as does a number beyond 64 bits; integerForKey then
// tries the text as a double.
std::optional<std::int64_t> integerInText(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Converting a double outside the target range is undefined in C++, so such values are clamped
// first and NaN becomes 0. The bound is 2^63 because a double holds it exactly, unlike the largest
// 64-bit integer. Inside the range the fraction is cut: -3.9 gives -3.
std::int64_t truncatedInteger(double value) {
    if (std::isnan(value)) return 0;
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (value <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// to_chars without a precision writes the shortest text that reads back as the same double,
// whatever the locale: 0.1 gives "0.1". 32 characters are enough for any double in this form.
std::string decimalText(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string lowercase(std::string_view text) {
    std::string result(text);
    // tolower is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Resolution is one second, so two stamps can be equal; setAside adds a number when the name is
// taken.
std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// The explicit length 2 makes the NUL character part of the search set. A slash or ".." would lead
// out of the settings folder.
bool isUsableSuiteName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

} // namespace

// The state behind one suite, owned jointly by the UserDefaults objects that use it. The name,
// path and read-only flag are set at construction and read without the lock; the values, observers
// and counters need it once the domain is shared.
struct UserDefaults::Domain {
    std::string suiteName;
    std::filesystem::path file;
    bool readOnly = false;

    mutable std::mutex mutex;
    // Only `stored` goes to the file. `registered` lives in memory and shows where `stored` has no
    // value for the key.
    PropertyList::Dictionary stored;
    PropertyList::Dictionary registered;
    std::map<std::uint64_t, Observer> observers;
    std::map<std::uint64_t, SaveObserver> saveObservers;
    // Both observer maps draw from this counter, so an id is not used in both.
    std::uint64_t nextObserverId = 1;

    // Saving: `generation` counts the changes asked for, `attempted` the last one the writer
    // tried to save, `written` the last one on disk.
    bool savingDisabled = false; // the old file could not be moved aside: never replace it
    // `generation` is never below `attempted`, nor `attempted` below `written`. After two changes
    // and one failed save of both they are 2, 2 and 0.
    std::uint64_t generation = 0;
    std::uint64_t attempted = 0;
    std::uint64_t written = 0;
    // Holds the outcome of the latest attempt: empty after a success, and before the first
    // attempt.
    std::optional<std::string> lastFailure;
    bool stopping = false;
    // `changed` wakes the writer; `saved` wakes callers waiting in synchronize.
    std::condition_variable changed;
    std::condition_variable saved;
    // Started by the first change, so a domain that is only read has no thread.
    std::thread writer;

    Domain(std::string suiteName, std::filesystem::path file, bool readOnly)
        : suiteName(std::move(suiteName)), file(std::move(file)), readOnly(readOnly) {}

    // The writer saves what is still pending before it ends, so the join can wait for the disk.
    // The lock is released first because the writer needs it to finish.
    ~Domain() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (writer.joinable()) writer.join();
    }

    // Returns a copy, so the caller can use the value without holding the lock.
    std::optional<PropertyList> lookUp(std::string_view key) const {
        std::lock_guard lock(mutex);
        if (auto found = stored.find(key); found != stored.end()) return found->second;
        if (auto found = registered.find(key); found != registered.end()) return found->second;
        return std::nullopt;
    }

    // Loads the file of a domain of our own; a file that cannot be read (a folder or a FIFO in
    // its place included) is moved aside. A setting whose value cannot be represented here (a
    // date out of range) is dropped alone: it takes its default, every other setting stays.
    void load() {
        try {
            std::vector<std::string> dropped;
            auto list = PropertyList::readFileKeepingWhatItCan(file, dropped);
            // A readable file whose top level is, say, an array is handled like a damaged one and
            // moved aside.
            if (!list.dictionary()) throw PropertyListError("the file holds no dictionary");
            stored = std::move(*list.dictionary());
            for (const auto& key : dropped)
                defaultsLog().error("tessaly: the setting \"" + key + "\" in " + file.string() +
                                    " holds a value out of range; it takes its default");
        } catch (const FileError& error) {
            // Nothing there yet (a missing folder on the way included): the domain starts empty.
            if (error.code == std::errc::no_such_file_or_directory ||
                error.code == std::errc::not_a_directory)
                return;
            setAside(error.what());
        } catch (const PropertyListError& error) {
            setAside(error.what());
        }
    }

    void setAside(const std::string& reason) {
        auto base = file.string() + ".corrupt-" + utcStamp();
        auto target = std::filesystem::path(base);
        std::error_code ignored; // a target that cannot be checked shows in the rename's error
        // Tries the plain name, then "-2", "-3" and so on until one is free, so that an earlier
        // file set aside is not replaced by the rename.
        for (int attempt = 2; std::filesystem::exists(target, ignored); ++attempt)
            target = base + "-" + std::to_string(attempt);
        std::error_code renameError;
        std::filesystem::rename(file, target, renameError);
        if (renameError) {
            savingDisabled = true;
            defaultsLog().error("tessaly: the user defaults file " + file.string() +
                                " could not be read (" + reason + ") nor moved aside (" +
                                renameError.message() +
                                "); the domain starts empty and its changes are not saved");
            return;
        }
        defaultsLog().error("tessaly: the user defaults file " + file.string() +
                            " could not be read (" + reason + "); it was moved to " +
                            target.string() + " and the domain starts empty");
    }

    // Called with the lock held after every change to `stored`.
    void scheduleSave() {
        // The first call starts the writer, which blocks on the mutex until the caller lets go of
        // it. Later calls only wake it.
        ++generation;
        if (!writer.joinable()) writer = std::thread([this] { writeLoop(); });
        changed.notify_all();
    }

    void writeLoop() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || generation > attempted; });
            // With nothing left to save, the wait can only have ended because of `stopping`. When
            // changes are pending at that point, the loop makes one more attempt before it
            // returns.
            if (generation == attempted) return;
            // The number and the copy are taken under one lock, so they belong together. Changes
            // made during the write raise `generation` above `target` and cause another pass; if
            // it goes from 1 to 4 meanwhile, one further save covers all three.
            const auto target = generation;
            const auto snapshot = stored;
            lock.unlock();
            std::optional<std::string> failure = save(snapshot);
            lock.lock();
            // One line per new failure, not one per change while the disk stays unusable.
            if (failure && failure != lastFailure)
                defaultsLog().error("tessaly: the user defaults of " + suiteName +
                                    " could not be saved: " + *failure);
            // True when saving starts to fail or works again, not when one failure follows another
            // with a different message.
            const bool turned = failure.has_value() != lastFailure.has_value();
            lastFailure = failure;
            // Told before the attempt counts as done, so whoever waits for it has heard.
            if (turned && !saveObservers.empty()) {
                // The callbacks are copied and run without the lock, so they may read settings or
                // remove themselves. They run on the writer thread before `attempted` advances, so
                // one that called synchronize would wait for its own thread.
                std::vector<SaveObserver> callbacks;
                for (const auto& [id, observer] : saveObservers) callbacks.push_back(observer);
                lock.unlock();
                for (const auto& callback : callbacks) callback(failure);
                lock.lock();
            }
            attempted = target;
            if (!failure) written = target;
            saved.notify_all();
        }
    }

    // Writes the values, or removes the file when there are none. Returns the failure.
    std::optional<std::string> save(const PropertyList::Dictionary& values) const {
        // The text becomes `lastFailure`, so such a domain reports the failure on its first change
        // and logs it once.
        if (savingDisabled) return "the unreadable file " + file.string() + " is kept in place";
        try {
            if (values.empty()) {
                std::error_code error;
                // Removing a file that does not exist is no error, so emptying a domain that was
                // never saved succeeds.
                std::filesystem::remove(file, error);
                if (error) throw FileError("remove", file, error.value());
                return std::nullopt;
            }
            auto bytes = PropertyList(values).serialize(PropertyList::Format::binary);
            std::error_code error;
            // An existing folder is no error here; the call matters for the first save on a new
            // account.
            std::filesystem::create_directories(file.parent_path(), error);
            if (error) throw FileError("create the folder", file.parent_path(), error.value());
            // Only the owner may read or write the settings file.
            AtomicFile::write(file, bytes,
                              {.permissions = std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write});
            return std::nullopt;
        } catch (const FileError& error) {
            return error.what();
        } catch (const PropertyListError& error) {
            return error.what();
        }
    }

    // Waits until everything changed so far has been tried, and tells whether it reached the disk.
    // A read-only domain has nothing to save and reports success at once.
    bool synchronize() {
        std::unique_lock lock(mutex);
        if (readOnly) return true;
        if (written == generation) return true;
        // With 5 changes, all attempted and 4 written, nothing would wake the writer, so the
        // counter is raised to 6 to make it try again. If an attempt is still due, waiting for it
        // is enough.
        if (attempted == generation) scheduleSave(); // the last try failed: try again
        // The target is fixed before the wait, so changes that other threads make meanwhile do not
        // prolong it.
        const auto target = generation;
        saved.wait(lock, [&] { return attempted >= target; });
        return written >= target;
    }

    // Runs the observers on the calling thread, key by key. They are copied first and called
    // without the lock, so an observer may read or change settings; one removed in the meantime
    // can still get this call.
    void notify(const std::vector<std::string>& keys) const {
        if (keys.empty()) return;
        std::vector<Observer> callbacks;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, observer] : observers) callbacks.push_back(observer);
        }
        for (const auto& key : keys)
            for (const auto& callback : callbacks) callback(key);
    }
};

namespace {

struct DomainRegistry {
    std::mutex mutex;
    // Weak pointers let a domain end with its last user, which is when its pending changes are
    // saved and its thread stops.
    std::map<std::filesystem::path, std::weak_ptr<UserDefaults::Domain>> domains;
};

DomainRegistry& registry() {
    static DomainRegistry* instance = new DomainRegistry; // outlives domains torn down at exit
    return *instance;
}

} // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance(kStandardDomain);
    return instance;
}

UserDefaults::UserDefaults(std::string_view suiteName) {
    // Runs before the name becomes part of a path and before the registry is touched.
    verify(isUsableSuiteName(suiteName), "a defaults suite name must be usable as a file name");
    // Creates the log before this constructor finishes, so for the static standard instance the
    // log is destroyed later. The writer can thus still report a failure while that instance is
    // torn down at exit.
    defaultsLog();
    auto file = domainFile(suiteName);
    auto& shared = registry();
    // Held during the load as well, so two threads opening the same suite cannot both read the
    // file or both move it aside.
    std::lock_guard lock(shared.mutex);
    // A path seen for the first time and one whose domain has ended both give null here and lead
    // to a fresh load.
    if (auto existing = shared.domains[file].lock()) {
        mDomain = std::move(existing);
        return;
    }
    mDomain = std::make_shared<Domain>(std::string(suiteName), file, false);
    mDomain->load();
    shared.domains[file] = mDomain;
}

// Reads the file once into a domain that is not registered: later changes to the file do not show,
// and opening it twice gives two separate domains. Nothing is moved aside or written, since the
// file belongs to someone else.
std::optional<UserDefaults> UserDefaults::foreignSuite(std::string_view suiteName,
                                                       const std::filesystem::path& file) {
    PropertyList list;
    try {
        list = PropertyList::readFile(file);
    } catch (const FileError& error) {
        // A missing file is an ordinary case and goes unlogged; other failures leave a notice.
        if (error.code != std::errc::no_such_file_or_directory)
            defaultsLog().notice("tessaly: the defaults suite " + std::string(suiteName) +
                                 " cannot be opened: " + error.what());
        return std::nullopt;
    } catch (const PropertyListError& error) {
        defaultsLog().notice("tessaly: the defaults suite " + std::string(suiteName) +
                             " cannot be opened: " + error.what());
        return std::nullopt;
    }
    if (!list.dictionary()) {
        defaultsLog().notice("tessaly: the defaults suite " + std::string(suiteName) +
                             " cannot be opened: " + file.string() + " holds no dictionary");
        return std::nullopt;
    }
    auto domain = std::make_shared<Domain>(std::string(suiteName), file, true);
    domain->stored = std::move(*list.dictionary());
    return UserDefaults(std::move(domain));
}

const std::string& UserDefaults::suiteName() const { return mDomain->suiteName; }
const std::filesystem::path& UserDefaults::filePath() const { return mDomain->file; }
bool UserDefaults::isReadOnly() const { return mDomain->readOnly; }

std::optional<PropertyList> UserDefaults::object(std::string_view key) const {
    return mDomain->lookUp(key);
}

// The kinds are tried in turn, and numbers count as true unless they are 0 or NaN. Among texts
// "YES", " true " and "0.5" are true; "no", "0" and words that are no number are false.
bool UserDefaults::boolForKey(std::string_view key) const {
    auto value = object(key);
    if (!value) return false;
    if (auto flag = value->boolean()) return *flag;
    if (auto integer = value->integer()) return *integer != 0;
    if (auto real = value->real()) return *real != 0 && !std::isnan(*real);
    if (auto text = value->string()) {
        auto word = lowercase(trimmed(*text));
        if (word == "yes" || word == "true") return true;
        auto number = numberInText(word);
        return number && *number != 0 && !std::isnan(*number);
    }
    return false;
}

// Text is tried as an integer first because a double would round large values: "9007199254740993"
// would become 9007199254740992. "3.7" fails that try and gives 3 through the double. A missing
// key or a kind with no number gives 0.
std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto integer = value->integer()) return *integer;
    if (auto real = value->real()) return truncatedInteger(*real);
    if (auto flag = value->boolean()) return *flag ? 1 : 0;
    if (auto text = value->string()) {
        if (auto integer = integerInText(*text)) return *integer;
        if (auto number = numberInText(*text)) return truncatedInteger(*number);
    }
    return 0;
}

// A missing key, a text that is no number and a kind without a number all give 0, so a caller who
// must tell them apart needs object. Integers beyond 2^53 can lose their last digits.
double UserDefaults::doubleForKey(std::string_view key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto real = value->real()) return *real;
    if (auto integer = value->integer()) return static_cast<double>(*integer);
    if (auto flag = value->boolean()) return *flag ? 1 : 0;
    if (auto text = value->string()) return numberInText(*text).value_or(0);
    return 0;
}

// Numbers and flags are written out, a flag as "1" or "0" and not as a word. Arrays, dictionaries,
// data and dates give no value.
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto text = value->string()) return *text;
    if (auto integer = value->integer()) return std::to_string(*integer);
    if (auto real = value->real()) return decimalText(*real);
    if (auto flag = value->boolean()) return *flag ? "1" : "0";
    return std::nullopt;
}

// One item that is not text makes the whole result absent instead of shorter. An empty array gives
// an empty list, which differs from no value.
std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) const {
    auto value = object(key);
    if (!value || !value->array()) return std::nullopt;
    std::vector<std::string> result;
    for (const auto& item : *value->array()) {
        if (!item.string()) return std::nullopt;
        result.push_back(*item.string());
    }
    return result;
}

std::optional<PropertyList::Array> UserDefaults::arrayForKey(std::string_view key) const {
    auto value = object(key);
    if (!value || !value->array()) return std::nullopt;
    // Moving is allowed because `value` is this call's own copy; the domain keeps its array.
    return std::move(*value->array());
}

std::optional<PropertyList::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    auto value = object(key);
    if (!value || !value->dictionary()) return std::nullopt;
    return std::move(*value->dictionary());
}

std::optional<PropertyList::Data> UserDefaults::dataForKey(std::string_view key) const {
    auto value = object(key);
    if (!value || !value->data()) return std::nullopt;
    return *value->data();
}

std::optional<PropertyList::Date> UserDefaults::dateForKey(std::string_view key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    return value->date();
}

// A value that cannot be written makes the trial serialization throw, and the old value then stays
// with no save or notice. Otherwise observers are told even when the new value equals the old one.
void UserDefaults::set(std::string_view key, PropertyList value) {
    verify(!mDomain->readOnly, "a foreign defaults suite is read-only");
    // Refuse what the file could not hold before anything changes.
    (void)PropertyList(PropertyList::Dictionary{{std::string(key), value}})
        .serialize(PropertyList::Format::binary);
    {
        // The change and its save request share one lock, so the writer cannot miss either. The
        // block ends before notify, which takes the same mutex and would otherwise block on it.
        std::lock_guard lock(mDomain->mutex);
        mDomain->stored.insert_or_assign(std::string(key), std::move(value));
        mDomain->scheduleSave();
    }
    mDomain->notify({std::string(key)});
}

void UserDefaults::removeObject(std::string_view key) {
    verify(!mDomain->readOnly, "a foreign defaults suite is read-only");
    {
        std::lock_guard lock(mDomain->mutex);
        auto found = mDomain->stored.find(key);
        // A key that is not stored causes neither a save nor a notice, even if it has a registered
        // default. After a real removal that default shows again.
        if (found == mDomain->stored.end()) return;
        mDomain->stored.erase(found);
        mDomain->scheduleSave();
    }
    mDomain->notify({std::string(key)});
}

// Allowed on read-only suites too, as it touches only memory and requests no save. Defaults
// registered earlier under other keys remain.
void UserDefaults::registerDefaults(const PropertyList::Dictionary& defaults) {
    std::vector<std::string> changedKeys;
    {
        std::lock_guard lock(mDomain->mutex);
        for (const auto& [key, value] : defaults) {
            // try_emplace leaves an existing entry alone, so `slot` still holds the old default
            // for the comparison; the assignment has to come after it.
            auto [slot, added] = mDomain->registered.try_emplace(key, value);
            const bool differs = added || !(slot->second == value);
            slot->second = value;
            // Observers hear of a key only when its visible value changed. With 5 stored, changing
            // the default from 1 to 2 stays silent.
            if (differs && !mDomain->stored.contains(key)) changedKeys.push_back(key);
        }
    }
    mDomain->notify(changedKeys);
}

PropertyList::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mDomain->mutex);
    auto result = mDomain->stored;
    // emplace does not replace an existing key, so stored values win over defaults, as in lookUp.
    for (const auto& [key, value] : mDomain->registered) result.emplace(key, value);
    return result;
}

// Leaves out registered defaults: this is what the file holds once saving has caught up.
PropertyList::Dictionary UserDefaults::persistentDomain() const {
    std::lock_guard lock(mDomain->mutex);
    return mDomain->stored;
}

void UserDefaults::removeDomain() {
    verify(!mDomain->readOnly, "a foreign defaults suite is read-only");
    std::vector<std::string> removedKeys;
    {
        std::lock_guard lock(mDomain->mutex);
        // The keys are gathered before the clear, since the observers are told of them afterwards.
        // The empty dictionary makes the writer delete the file, and registered defaults stay in
        // force.
        for (const auto& [key, value] : mDomain->stored) removedKeys.push_back(key);
        mDomain->stored.clear();
        mDomain->scheduleSave();
    }
    mDomain->notify(removedKeys);
}

bool UserDefaults::synchronize() { return mDomain->synchronize(); }

// The observer belongs to the domain, so it also hears changes made through other UserDefaults
// objects of the same suite and stays until it is removed.
UserDefaults::ObserverToken UserDefaults::addObserver(Observer observer) {
    std::lock_guard lock(mDomain->mutex);
    auto id = mDomain->nextObserverId++;
    mDomain->observers.emplace(id, std::move(observer));
    return {id};
}

void UserDefaults::removeObserver(ObserverToken token) {
    std::lock_guard lock(mDomain->mutex);
    mDomain->observers.erase(token.id);
}

std::optional<std::string> UserDefaults::saveFailure() const {
    std::lock_guard lock(mDomain->mutex);
    return mDomain->lastFailure;
}

// The observer hears only later turns between failing and working. One added while saving already
// fails gets no call until it recovers, so the present state has to come from saveFailure.
UserDefaults::ObserverToken UserDefaults::addSaveObserver(SaveObserver observer) {
    std::lock_guard lock(mDomain->mutex);
    auto id = mDomain->nextObserverId++;
    mDomain->saveObservers.emplace(id, std::move(observer));
    return {id};
}

// An unknown id is ignored. The writer may already have copied the callback, so one last call can
// still arrive after this returns.
void UserDefaults::removeSaveObserver(ObserverToken token) {
    std::lock_guard lock(mDomain->mutex);
    mDomain->saveObservers.erase(token.id);
}

} // namespace tessaly::platform
