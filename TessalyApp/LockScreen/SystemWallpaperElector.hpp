#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "TessalyApp/LockScreen/SystemWallpaperStore.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {
class MainLoop;
}

namespace tessaly {

class LockScreenMirror;

// Makes the wallpaper plug-in the system's wallpaper choice and hands the user's own choice back.
// It owns the system's store file: it reads it afresh before every change and replaces it in one
// atomic write, keeps a journal of the user's own choices in the defaults, backs the store up
// before its first change, and has the wallpaper agent restarted after every write.
//
// What it knows lives in the store, the journal, the person and the backup, so work cut short by
// a quit resumes at the next launch. File failures are silent. Main thread only; the look-again
// passes of restore() run on the main loop and hold the elector weakly.
class SystemWallpaperElector final : public std::enable_shared_from_this<SystemWallpaperElector> {
public:
    static constexpr std::string_view journalKey = "lockScreen.systemWallpaper.journal";
    static constexpr std::string_view personKey = "lockScreen.systemWallpaper.person";
    static constexpr double kLookAgainDelay = 3.0;

    SystemWallpaperElector(std::filesystem::path storeFile, std::filesystem::path backupFile,
                           platform::UserDefaults defaults, std::string provider,
                           std::function<void()> restartAgent, platform::MainLoop& loop);

    // The application's elector on `loop`, over the configured store, the standard defaults and
    // the rate-limited agent restart; `mirror` tells whether the mirror shows its frames.
    static std::shared_ptr<SystemWallpaperElector>
    makeStandard(platform::MainLoop& loop, std::shared_ptr<LockScreenMirror> mirror);
    // The plug-in's provider identifier: the application's identifier, ".", "wallpaper".
    static const std::string& defaultProvider();

    // Whether the desktop-picture mirror shows its frames now (its pictures are then left alone).
    std::function<bool()> mirrorIsShowing = [] { return false; };

    // The store is readable, has a "Desktop" holder, and every one shows the plug-in.
    bool isElected() const;
    // The journal holds something, or a holder shows the plug-in (or a mirror picture while the
    // mirror does not show).
    bool needsRestore() const;
    // False when the store cannot be read or the changed store cannot be written.
    bool elect(double now);
    // Puts the user's choices back now and, while passes keep changing something, up to
    // `looksAgain` more times 3 s apart. The first pass that finds nothing to do empties the
    // journal. False when the store cannot be read or written.
    bool restore(int looksAgain);
    // The same hand-back for a process that is about to end, where nothing scheduled for later
    // runs: the look-again passes follow at once, each after `wait(pause)`, and stop at the first
    // pass that finds nothing to do. Takes at most looksAgain × pause seconds of waiting.
    bool restoreNow(int looksAgain, double pause, const std::function<void(double)>& wait);

    // Has the wallpaper agent ended so that a fresh one reads the store.
    void restartAgent() const {
        if (mRestartAgent) mRestartAgent();
    }

    SystemWallpaperStore::Journal journal() const;
    const std::string& provider() const { return mProvider; }
    const std::filesystem::path& storeFile() const { return mStoreFile; }

private:
    enum class Pass { failed, nothingToDo, changed };
    Pass restorePass();
    std::optional<SystemWallpaperStore::Store> readStore() const;
    bool write(const SystemWallpaperStore::Store& store) const;
    void setJournal(const SystemWallpaperStore::Journal& journal);
    std::optional<platform::PropertyList> person() const;
    void setPerson(const platform::PropertyList& person);

    std::filesystem::path mStoreFile;
    std::filesystem::path mBackupFile;
    platform::UserDefaults mDefaults;
    std::string mProvider;
    std::function<void()> mRestartAgent;
    platform::MainLoop* mLoop;
};

} // namespace tessaly
