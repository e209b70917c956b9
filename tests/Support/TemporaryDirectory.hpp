#pragma once

#include <filesystem>

namespace tessaly::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return mPath; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return mPath / child; }

private:
    std::filesystem::path mPath;
};

// The folder that HOME and the XDG variables point into for this test process.
const std::filesystem::path& testHome();

} // namespace tessaly::testing
