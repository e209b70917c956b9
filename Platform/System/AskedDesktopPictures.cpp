#include "Platform/System/AskedDesktopPictures.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/DesktopPictures.hpp"
#include "Platform/Windowing/WindowServer.hpp"

namespace tessaly::platform {

AskedDesktopPictures::AskedDesktopPictures(std::shared_ptr<WindowServer> server, Ask ask, double life)
    : mServer(server), mLoop(&server->mainLoop()), mAsk(std::move(ask)), mLife(life) {}

std::optional<std::filesystem::path> AskedDesktopPictures::picture(const std::string& screenKey) {
    const auto known = [&] {
        const auto* last = mReadings->answers.last(screenKey);
        return last ? *last : std::nullopt;
    };
    auto& reading = mReadings->asked[screenKey];
    // Followed by the tool's monitor, a picture in hand stands until the monitor says it changed.
    const bool standing = mFollowing && reading.settled && mFollowing();
    if (reading.asking || (standing ? reading.time > -1e300 : mLoop->now() - reading.time < mLife)) return known();
    reading.asking = true;
    mAsk(screenKey, [weak = std::weak_ptr<Readings>(mReadings), server = mServer, loop = mLoop,
                     question = mReadings->answers.ask(screenKey)](std::optional<std::filesystem::path> answer) {
        const auto readings = weak.lock();
        if (!readings) return;
        auto& answered = readings->asked[question.key];
        answered.asking = false;
        // A picture set after the tool was asked is newer than what it answered.
        if (!readings->answers.isCurrent(question)) return;
        answered.time = loop->now();
        // No picture may be a tool that did not answer in time: asked again when that is old.
        answered.settled = answer.has_value();
        const auto* last = readings->answers.last(question.key);
        // A tool that did not answer in time leaves the last answer standing.
        if (!answer && last) return;
        const bool changed = answer != (last ? *last : std::nullopt);
        readings->answers.answered(question, std::move(answer));
        if (!changed) return;
        if (const auto live = server.lock()) live->notificationCenter().post(std::string(kDesktopPicturesDidChange));
    });
    return known();
}

bool AskedDesktopPictures::hasAnswer(const std::string& screenKey) const {
    return mReadings->answers.last(screenKey) != nullptr;
}

void AskedDesktopPictures::setKnown(const std::string& screenKey, const std::filesystem::path& picture) {
    mReadings->answers.wrote(screenKey, std::make_optional(std::optional<std::filesystem::path>(picture)));
    auto& reading = mReadings->asked[screenKey];
    reading.time = mLoop->now();
    reading.settled = true;
}

void AskedDesktopPictures::expire() {
    for (auto& [key, reading] : mReadings->asked) reading.time = -1e300;
}

void AskedDesktopPictures::setFollowed(std::function<bool()> following) { mFollowing = std::move(following); }

} // namespace tessaly::platform
