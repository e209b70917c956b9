/*
 * Turns a JSON description into a DockFixture and answers a Dock's questions from that fixture
 * alone. The trust flag gates the frame and decides whether a prompt is counted, while the
 * preferences depend only on a file having been named.
 */
#include "Platform/System/Dock.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Json.hpp"

#include <vector>

namespace tessaly::platform {

DockFixture DockFixture::load(const std::filesystem::path& file) {
    const auto document = Json::parse(AtomicFile::read(file));
    const JsonDecoder root(document);
    DockFixture fixture;
    fixture.accessibilityTrusted =
        root.decodeIfPresent<bool>("accessibilityTrusted").value_or(true);
    if (const auto frame = root.decodeIfPresent<std::vector<double>>("frame")) {
        if (frame->size() != 4)
            root.field("frame").fail(DecodingError::Case::typeMismatch,
                                     "a frame is [x, y, width, height]");
        fixture.frame = Rect{(*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3]};
    }
    if (const auto defaults = root.decodeIfPresent<std::string>("defaults"))
        fixture.defaultsFile = file.parent_path() / *defaults;
    return fixture;
}

bool Dock::requestAccessibilityAccess(bool prompt) {
    // Repeated prompts while untrusted each add one; asking never changes the trust itself.
    if (prompt && !mFixture.accessibilityTrusted) ++mPromptCount;
    return mFixture.accessibilityTrusted;
}

std::optional<Rect> Dock::accessibilityFrame() const {
    if (!mFixture.accessibilityTrusted) return std::nullopt;
    return mFixture.frame;
}

std::optional<UserDefaults> Dock::defaults() const {
    if (!mFixture.defaultsFile) return std::nullopt;
    return UserDefaults::foreignSuite(kDefaultsSuiteName, *mFixture.defaultsFile);
}

} // namespace tessaly::platform
