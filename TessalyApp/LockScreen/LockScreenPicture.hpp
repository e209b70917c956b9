#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <variant>

namespace tessaly {

// What is to appear on one screen: an existing picture file, used unchanged, or a producer of the
// current picture of a scene, which gives nothing while none is available. Producers are called
// on the main thread, only at the moment a picture is written.
struct LockScreenPicture {
    using Producer = std::function<std::optional<platform::Bitmap>()>;

    static LockScreenPicture file(std::filesystem::path path) {
        return {.source = std::move(path)};
    }
    static LockScreenPicture frame(Producer producer) { return {.source = std::move(producer)}; }

    bool isFile() const { return std::holds_alternative<std::filesystem::path>(source); }
    bool isFrame() const { return std::holds_alternative<Producer>(source); }
    const std::filesystem::path& path() const { return std::get<std::filesystem::path>(source); }
    const Producer& producer() const { return std::get<Producer>(source); }

    std::variant<std::filesystem::path, Producer> source;
};

} // namespace tessaly
