#include "Platform/System/AskedDesktopPictures.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/DesktopPictures.hpp"
#include "Platform/Windowing/WindowServer.hpp"

namespace tessaly::platform {

AskedDesktopPictures::AskedDesktopPictures(std::shared_ptr<WindowServer> server, Ask ask, double life)
    : mServer(server), mLoop(&server->mainLoop()), mAsk(std::move(ask)), mLife(life) {}

std::optional<std::filesystem::path> AskedDesktopPictures::picture(const std::string& screenKey) {
    auto& reading = (*mReadings)[screenKey];
    if (reading.asking || mLoop->now() - reading.time < mLife) return reading.picture;
    reading.asking = true;
    mAsk(screenKey, [weak = std::weak_ptr<Readings>(mReadings), server = mServer, loop = mLoop, screenKey,
                     known = reading.known](std::optional<std::filesystem::path> answer) {
        const auto readings = weak.lock();
        if (!readings) return;
        auto& answered = (*readings)[screenKey];
        answered.asking = false;
        // A picture set after the tool was asked is newer than what it answered.
        if (answered.known != known) return;
        answered.time = loop->now();
        // A tool that did not answer in time leaves the last answer standing.
        if (!answer && answered.answered) return;
        const bool changed = answer != answered.picture;
        answered.picture = std::move(answer);
        answered.answered = true;
        if (!changed) return;
        if (const auto live = server.lock()) live->notificationCenter().post(std::string(kDesktopPicturesDidChange));
    });
    return reading.picture;
}

bool AskedDesktopPictures::hasAnswer(const std::string& screenKey) const {
    const auto found = mReadings->find(screenKey);
    return found != mReadings->end() && found->second.answered;
}

void AskedDesktopPictures::setKnown(const std::string& screenKey, const std::filesystem::path& picture) {
    auto& reading = (*mReadings)[screenKey];
    reading.picture = picture;
    reading.answered = true;
    ++reading.known;
    reading.time = mLoop->now();
}

void AskedDesktopPictures::expire() {
    for (auto& [key, reading] : *mReadings) reading.time = -1e300;
}

} // namespace tessaly::platform
