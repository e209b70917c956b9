/*
 * Makes a uniquely named folder on construction and deletes its whole tree on destruction.
 */
#include "tests/Support/TemporaryDirectory.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tessaly::testing {

TemporaryDirectory::TemporaryDirectory() {
    auto pattern = (std::filesystem::temp_directory_path() / "tessaly-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the path is taken from `pattern` afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    mPath = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored; // a test that already removed it is fine
    std::filesystem::remove_all(mPath, ignored);
}

} // namespace tessaly::testing
