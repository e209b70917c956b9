// Makes the README's pictures: runs tessaly's documentation modes into a scratch folder, on
// empty settings of their own, and keeps a few of the pictures, reduced, in the docs folder.
// The dice scene's still the docs folder keeps ("scene-dice-native.png", drawn by
// tessaly-make-scene-stills --native) is handed to the modes, which show it for the scene.
//
//   tessaly-make-doc-pictures PATH/TO/tessaly DOCS_FOLDER
#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tessaly::platform;

namespace {

// The pictures the README shows, and the width (pixels) each is reduced to.
constexpr int kWidth = 720;
const char* const kPictures[] = {
    "settings-weather-snow.png", "settings-sky-dark.png",    "scene-snow-heavy.png",
    "scene-glass-refraction.png", "panel-picture-dark.png", "lock-screen-lyrics-dark.png",
};

bool run(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& home) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Empty settings, so the pictures do not depend on whoever makes them.
    environment["HOME"] = home.string();
    environment["XDG_CONFIG_HOME"] = (home / ".config").string();
    environment["XDG_DATA_HOME"] = (home / ".local/share").string();
    environment["XDG_CACHE_HOME"] = (home / ".cache").string();
    environment.erase("DISPLAY");
    auto process = Process::launch({.executable = program,
                                    .arguments = arguments,
                                    .environment = environment,
                                    .workingDirectory = home,
                                    .standardOutput = ProcessStream::null});
    return process->wait() == ProcessTermination{.status = 0};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tessaly-make-doc-pictures PATH/TO/tessaly DOCS_FOLDER\n";
        return 2;
    }
    const fs::path program = fs::absolute(argv[1]);
    const fs::path docs = fs::absolute(argv[2]);
    std::string pattern = (fs::temp_directory_path() / "tessaly-doc-pictures-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::cerr << "tessaly-make-doc-pictures: cannot make a scratch folder\n";
        return 1;
    }
    const fs::path scratch = pattern;
    int status = 0;
    try {
        fs::create_directories(scratch / "pictures");
        // The panel reads the still from the output folder, the customiser from "docs" in the
        // working folder.
        const fs::path still = docs / "scene-dice-native.png";
        if (fs::is_regular_file(still)) {
            fs::create_directories(scratch / "docs");
            fs::copy_file(still, scratch / "pictures" / still.filename());
            fs::copy_file(still, scratch / "docs" / still.filename());
        } else {
            std::cerr << "tessaly-make-doc-pictures: no " << still.string() << "; the scene pictures show none\n";
        }
        // A mode that fails on pictures the README does not use still leaves the ones it drew; a
        // picture the README uses that is missing fails below.
        for (const char* mode : {"--panel-snapshot", "--snapshot", "--lock-screen-snapshot"})
            if (!run(program, {mode, (scratch / "pictures").string()}, scratch))
                std::cerr << "tessaly-make-doc-pictures: " << mode << " did not draw every picture\n";
        fs::create_directories(docs);
        for (const char* name : kPictures) {
            const auto picture = decodeImageFile(scratch / "pictures" / name, {.maxPixelSize = kWidth});
            writeImageFile(docs / name, picture, ImageFormat::png);
            std::cout << "tessaly-make-doc-pictures: wrote " << (docs / name).string() << '\n';
        }
    } catch (const std::exception& error) {
        std::cerr << "tessaly-make-doc-pictures: " << error.what() << '\n';
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status;
}
