#pragma once

#include "tests/Support/TemporaryDirectory.hpp"

#include <filesystem>
#include <fstream>
#include <string_view>

namespace tessaly::testing {

// A temporary folder standing in for the root of a machine's sysfs and procfs.
class FixtureTree {
public:
    const std::filesystem::path& root() const { return mFolder.path(); }

    // Writes `contents` to `relative` under the root, making its folders.
    void write(const std::filesystem::path& relative, std::string_view contents) const {
        const auto path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::trunc) << contents;
    }
    void remove(const std::filesystem::path& relative) const {
        std::filesystem::remove_all(root() / relative);
    }

private:
    TemporaryDirectory mFolder;
};

} // namespace tessaly::testing
