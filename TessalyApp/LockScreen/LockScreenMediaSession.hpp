#pragma once

#include "Platform/Observation/Cancellable.hpp"
#include "TessalyApp/LockScreen/LockScreenMedia.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace tessaly {

class LyricsStore;
class NowPlayingModel;

namespace platform {
class IsolatedDecoder;
class MainLoop;
class UserDefaults;
}

// The media of one lock of the screen: a fresh now-playing model (with its own helper) and a fresh
// lyrics store (with its own lyrics service client and cache), and the cards drawn from them.
// Main thread only.
class LockScreenMediaSession final : public LockScreenMedia,
                                     public std::enable_shared_from_this<LockScreenMediaSession> {
public:
    // The address (scheme and host) of the lyrics service.
    static constexpr std::string_view lyricsServiceKey = "lockScreen.lyricsService";

    [[nodiscard]] static std::shared_ptr<LockScreenMediaSession>
    make(std::shared_ptr<NowPlayingModel> playing, std::shared_ptr<LyricsStore> lyrics);
    // The application's media on `loop`: the helper beside the program, the service from the
    // defaults.
    [[nodiscard]] static std::shared_ptr<LockScreenMediaSession>
    make(platform::UserDefaults& defaults, platform::MainLoop& loop,
         std::shared_ptr<platform::IsolatedDecoder> pictureDecoder);

    void start(bool lyrics) override;
    void stop() override;
    platform::AnyView view(const std::shared_ptr<LockScreenModel>& model,
                           platform::Size size) override;

    const std::shared_ptr<NowPlayingModel>& playing() const { return mPlaying; }
    const std::shared_ptr<LyricsStore>& lyrics() const { return mLyrics; }

private:
    LockScreenMediaSession(std::shared_ptr<NowPlayingModel> playing,
                           std::shared_ptr<LyricsStore> lyrics);

    std::shared_ptr<NowPlayingModel> mPlaying;
    std::shared_ptr<LyricsStore> mLyrics;
    platform::Cancellable mFeed;
};

} // namespace tessaly
