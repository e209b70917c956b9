/*
 * Swaps the plug-in into the system's wallpaper store and later puts the user's choices back. Both
 * directions read the store file, let the SystemWallpaperStore functions change the copy in
 * memory, write it back whole and only then restart the agent. The journal and the person, kept as
 * binary property lists in the defaults, carry the user's choices from elect() to the restore
 * passes. restore() and restoreNow() share restorePass() and differ in how they wait between
 * passes.
 */
#include "TessalyApp/LockScreen/SystemWallpaperElector.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/System/SystemWallpaperHost.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/LockScreen/WallpaperAgentRestarter.hpp"
#include "TessalyWallpaperShared/LockScreenExchange.hpp"

namespace tessaly {

using platform::PropertyList;
namespace Store = SystemWallpaperStore;

namespace {

// Absent data and malformed data give the same result, so callers need a single check.
std::optional<PropertyList> decodePlist(const std::optional<PropertyList::Data>& data) {
    if (!data) return std::nullopt;
    try {
        return PropertyList::parse(
            std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    } catch (const platform::PropertyListError&) {
        return std::nullopt;
    }
}

// When encoding fails, both callers skip the write and the value already in the defaults stays.
std::optional<PropertyList::Data> encodePlist(const PropertyList& value) {
    try {
        const auto bytes = value.serialize(PropertyList::Format::binary);
        return PropertyList::Data(bytes.begin(), bytes.end());
    } catch (const platform::PropertyListError&) {
        return std::nullopt;
    }
}

} // namespace

SystemWallpaperElector::SystemWallpaperElector(std::filesystem::path storeFile,
                                               std::filesystem::path backupFile,
                                               platform::UserDefaults defaults,
                                               std::string provider,
                                               std::function<void()> restartAgent,
                                               platform::MainLoop& loop)
    : mStoreFile(std::move(storeFile)), mBackupFile(std::move(backupFile)),
      mDefaults(std::move(defaults)), mProvider(std::move(provider)),
      mRestartAgent(std::move(restartAgent)), mLoop(&loop) {}

const std::string& SystemWallpaperElector::defaultProvider() {
    // Built on the first call and kept for the life of the process, which makes returning a
    // reference to it valid.
    static const std::string provider =
        "quaystone.tessaly." + std::string(LockScreenExchange::extensionSuffix);
    return provider;
}

std::shared_ptr<SystemWallpaperElector>
SystemWallpaperElector::makeStandard(platform::MainLoop& loop,
                                     std::shared_ptr<LockScreenMirror> mirror) {
    const auto host = platform::SystemWallpaperHost::standard();
    auto restarter = WallpaperAgentRestarter::make(
        WallpaperAgentRestarter::program(host.agentRestartProgram, host.agentRestartArguments),
        loop);
    // The restart closure shares ownership of the restarter, which therefore lives as long as the
    // elector.
    auto made = std::make_shared<SystemWallpaperElector>(
        host.storeFile,
        platform::Paths::applicationSupport() / "tessaly/system-wallpaper-before-tessaly.plist",
        platform::UserDefaults::standard(), defaultProvider(),
        [restarter] { restarter->restart(); }, loop);
    // Held weakly, so the elector does not keep the mirror alive; a mirror that is gone counts as
    // not showing.
    made->mirrorIsShowing = [weak = std::weak_ptr<LockScreenMirror>(mirror)] {
        const auto shown = weak.lock();
        return shown && shown->isShowing();
    };
    return made;
}

std::optional<Store::Store> SystemWallpaperElector::readStore() const {
    try {
        auto value = PropertyList::readFile(mStoreFile);
        if (auto* dictionary = value.dictionary()) return std::move(*dictionary);
    } catch (const platform::FileError&) {
        return std::nullopt; // missing or unreadable
    } catch (const platform::PropertyListError&) {
        return std::nullopt; // not a property list
    }
    return std::nullopt; // not a dictionary
}

bool SystemWallpaperElector::write(const Store::Store& store) const {
    try {
        platform::AtomicFile::write(mStoreFile,
                                    PropertyList(store).serialize(PropertyList::Format::binary));
        return true;
    } catch (const platform::FileError&) {
        return false;
    } catch (const platform::PropertyListError&) {
        return false;
    }
}

Store::Journal SystemWallpaperElector::journal() const {
    const auto decoded = decodePlist(mDefaults.dataForKey(journalKey));
    if (!decoded || !decoded->dictionary()) return {};
    Store::Journal journal;
    for (const auto& [key, entry] : *decoded->dictionary()) {
        // A single entry of the wrong type discards the whole journal, so a restore works from a
        // complete journal or an empty one.
        if (!entry.dictionary()) return {};
        journal[key] = *entry.dictionary();
    }
    return journal;
}

void SystemWallpaperElector::setJournal(const Store::Journal& journal) {
    // An empty journal is stored as no key at all, which journal() reads back as empty.
    if (journal.empty()) {
        mDefaults.removeObject(journalKey);
        return;
    }
    PropertyList::Dictionary dictionary;
    for (const auto& [key, entry] : journal)
        dictionary[key] = entry;
    if (auto data = encodePlist(PropertyList(std::move(dictionary))))
        mDefaults.set(journalKey, std::move(*data));
}

std::optional<PropertyList> SystemWallpaperElector::person() const {
    auto decoded = decodePlist(mDefaults.dataForKey(personKey));
    if (!decoded || !decoded->dictionary()) return std::nullopt;
    return decoded;
}

void SystemWallpaperElector::setPerson(const PropertyList& person) {
    if (auto data = encodePlist(person)) mDefaults.set(personKey, std::move(*data));
}

bool SystemWallpaperElector::isElected() const {
    const auto store = readStore();
    if (!store) return false;
    const auto holders = Store::desktopHolders(*store);
    if (holders.empty()) return false;
    for (auto holder : holders) {
        holder.push_back("Desktop");
        // One holder with another provider is enough to say no, so a partly changed store does not
        // count as elected.
        if (Store::provider(Store::value(holder, *store)) != mProvider) return false;
    }
    return true;
}

bool SystemWallpaperElector::needsRestore() const {
    // Checked before the store is read: a filled journal asks for a restore even when the store is
    // unreadable.
    if (!journal().empty()) return true;
    const auto store = readStore();
    if (!store) return false;
    const bool mirrorShows = mirrorIsShowing();
    for (auto holder : Store::desktopHolders(*store)) {
        holder.push_back("Desktop");
        const auto* choice = Store::value(holder, *store);
        if (!choice) continue;
        if (Store::provider(choice) == mProvider) return true;
        // While the mirror shows, its pictures are in use and do not call for a restore.
        if (!mirrorShows && Store::mentions(choice, Store::mirrorNeedle)) return true;
    }
    return false;
}

bool SystemWallpaperElector::elect(double now) {
    auto store = readStore();
    if (!store) return false;
    auto journal = this->journal();
    const auto* current = Store::value({"SystemDefault", "Desktop"}, *store);
    // Remembers the system default only when it is neither the plug-in nor a mirror picture;
    // otherwise a second election would record the application's own wallpaper as the user's
    // choice.
    if (current && current->dictionary() && Store::provider(current) != mProvider &&
        !Store::mentions(current, Store::mirrorNeedle))
        setPerson(*current);
    // A filled journal means an election is already recorded, and copying then could replace the
    // backup with a store that holds the plug-in. The old backup is removed first because
    // copy_file refuses an existing target. Errors are ignored, so a failed backup does not stop
    // the election.
    if (journal.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(mBackupFile.parent_path(), ignored);
        std::filesystem::remove(mBackupFile, ignored);
        std::filesystem::copy_file(mStoreFile, mBackupFile, ignored);
    }
    // Nothing had to change, which counts as success without a write or an agent restart.
    if (!Store::elect(*store, mProvider, LockScreenExchange::choiceIdentifier, journal, now))
        return true;
    // The journal is saved before the store is written. If the process ends between the two,
    // needsRestore() still sees the journal; in the other order the store would be changed with no
    // record of what it held.
    setJournal(journal);
    if (!write(*store)) return false;
    if (mRestartAgent) mRestartAgent();
    return true;
}

SystemWallpaperElector::Pass SystemWallpaperElector::restorePass() {
    const auto journal = this->journal();
    auto store = readStore();
    if (!store) return Pass::failed;
    // The mirror's state is passed inverted: its pictures are to be replaced only while it does
    // not show.
    if (!Store::restore(*store, mProvider, journal, person(), !mirrorIsShowing())) {
        // The journal is emptied here and not after a changing pass, because the agent may write
        // its old choice back and the next pass then needs the entries again.
        setJournal({});
        return Pass::nothingToDo;
    }
    if (!write(*store)) return Pass::failed;
    if (mRestartAgent) mRestartAgent();
    return Pass::changed;
}

bool SystemWallpaperElector::restore(int looksAgain) {
    const auto pass = restorePass();
    if (pass == Pass::failed) return false;
    // With looksAgain 2, passes run at 0, 3 and 6 s at most, and the chain ends early once a pass
    // changes nothing or fails. The result covers the first pass only; later failures are not
    // reported.
    if (pass == Pass::changed && looksAgain >= 1) {
        mLoop->after(kLookAgainDelay, [weak = weak_from_this(), looksAgain] {
            if (auto self = weak.lock()) self->restore(looksAgain - 1);
        });
    }
    return true;
}

// With looksAgain 3 and a pause of 0.5 there are at most four passes and 1.5 s of waiting. If the
// last pass still changed something the result is true, as the write succeeded, but the journal
// stays filled and needsRestore() keeps answering yes.
bool SystemWallpaperElector::restoreNow(int looksAgain, double pause,
                                        const std::function<void(double)>& wait) {
    auto pass = restorePass();
    if (pass == Pass::failed) return false;
    // A restarted agent may write its own choice back over ours; look again while it does.
    for (int left = looksAgain; pass == Pass::changed && left >= 1; --left) {
        // An empty `wait` is allowed; the passes then follow each other without a pause.
        if (wait) wait(pause);
        pass = restorePass();
        if (pass == Pass::failed) return false;
    }
    return true;
}

} // namespace tessaly
