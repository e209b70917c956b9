// Makes the README's pictures. First tessaly on a real X11 desktop (DesktopPictures): the
// running program over a window manager, a compositing manager, a panel and ordinary windows,
// taken from the screen. Then tessaly's documentation modes, run into a scratch folder on empty
// settings of their own, of which a few pictures are kept in the docs folder, reduced, or cut to
// the part that stays legible at the README's size. Before them the dice scene's still
// ("scene-dice-native.png") is drawn into the docs folder by tessaly-make-scene-stills --native
// (the one beside this tool, from the resources beside the program) and handed to the modes,
// which show it for the scene.
//
//   tessaly-make-doc-pictures PATH/TO/tessaly DOCS_FOLDER [--desktop-only | --modes-only]
//
// --desktop-only also keeps the desktop as it is before tessaly starts (desktop-plain.png), which
// the other desktop pictures can be compared with.
//
// The documentation modes draw as on a fixed moment in a fixed time zone (kModesDate, kModesZone;
// the tool prints them), so a picture kept in docs comes out the same whatever day it is made on:
// the sky's clock at that day's solar noon, the Sky page ten minutes before its sunset, where the
// zone places the user. The desktop pictures are live and held to their layout only; the sky's
// dusk among them is drawn with tessaly's clock started at a fixed moment (libfaketime), in the
// zone where the sun has just set then.
#include "tools/tessaly-make-doc-pictures/DesktopPictures.hpp"

#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tessaly::platform;

namespace {

// The moment and the time zone the documentation modes draw as on. The zone is in no row of the
// zone table: its place is the point of the equator on the zone's meridian, 0° N 0° E.
constexpr const char* kModesDate = "2026-12-16T12:00:00Z";
constexpr const char* kModesZone = "Etc/UTC";

// The documentation modes' pictures the README shows, and how each is kept: reduced to a width
// (pixels), or a part of it (source pixels) kept at its own size.
struct Kept {
    const char* name;
    int width = 720;
    int cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
};
const Kept kPictures[] = {
    {"settings-sky-dark.png"},
    // Snow on a sample window's top, at full size.
    {"scene-snow-heavy.png", 0, 860, 560, 1120, 480},
    // The snowman and the Dock's ball, at full size.
    {"scene-snowballs.png", 0, 900, 1080, 1440, 360},
    {"panel-picture-dark.png"},
    {"lock-screen-lyrics-dark.png"},
};

Bitmap crop(const Bitmap& picture, const Kept& kept) {
    const int x0 = std::min(kept.cropX, picture.width()), y0 = std::min(kept.cropY, picture.height());
    const int width = std::min(kept.cropWidth, picture.width() - x0), height = std::min(kept.cropHeight, picture.height() - y0);
    Bitmap part(width, height, picture.format());
    for (int y = 0; y < height; ++y)
        std::memcpy(part.row(y).data(), picture.row(y0 + y).data() + std::size_t(x0) * 4, std::size_t(width) * 4);
    return part;
}

// The dice scene's still, drawn by the scene's own renderer from the program's resources (in
// <prefix>/share/tessaly, as in a build tree); false when the still tool is not beside this one.
bool drawDiceStill(const fs::path& program, const fs::path& file) {
    std::error_code error;
    const auto tool = fs::read_symlink("/proc/self/exe", error).parent_path() / "tessaly-make-scene-stills";
    if (error || !fs::is_regular_file(tool)) return false;
    const auto resources = program.parent_path().parent_path() / "share" / "tessaly";
    auto process = Process::launch({.executable = tool,
                                    .arguments = {"--native", resources.string(), "dice", file.string()},
                                    .standardOutput = ProcessStream::null});
    if (process->wait() != ProcessTermination{.status = 0})
        throw std::runtime_error("tessaly-make-scene-stills could not draw " + file.string());
    std::cout << "tessaly-make-doc-pictures: wrote " << file.string() << '\n';
    return true;
}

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
    environment["TESSALY_SNAPSHOT_DATE"] = kModesDate;
    environment["TZ"] = kModesZone;
    auto process = Process::launch({.executable = program,
                                    .arguments = arguments,
                                    .environment = environment,
                                    .workingDirectory = home,
                                    .standardOutput = ProcessStream::null});
    return process->wait() == ProcessTermination{.status = 0};
}

} // namespace

int main(int argc, char** argv) {
    const bool desktopOnly = argc == 4 && std::string(argv[3]) == "--desktop-only";
    const bool modesOnly = argc == 4 && std::string(argv[3]) == "--modes-only";
    if (argc != 3 && !desktopOnly && !modesOnly) {
        std::cerr << "usage: tessaly-make-doc-pictures PATH/TO/tessaly DOCS_FOLDER [--desktop-only | --modes-only]\n";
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
        fs::create_directories(docs);
        fs::create_directories(scratch / "desktop");
        if (!modesOnly) DesktopPictures::make(program, docs, scratch / "desktop", desktopOnly);
        if (desktopOnly) {
            std::error_code ignored;
            fs::remove_all(scratch, ignored);
            return 0;
        }
        fs::create_directories(scratch / "pictures");
        // The panel reads the still from the output folder, the customiser from "docs" in the
        // working folder.
        const fs::path still = docs / "scene-dice-native.png";
        if (!drawDiceStill(program, still))
            std::cerr << "tessaly-make-doc-pictures: no tessaly-make-scene-stills beside this tool; "
                      << still.string() << " is kept as it is\n";
        if (fs::is_regular_file(still)) {
            fs::create_directories(scratch / "docs");
            fs::copy_file(still, scratch / "pictures" / still.filename());
            fs::copy_file(still, scratch / "docs" / still.filename());
        } else {
            std::cerr << "tessaly-make-doc-pictures: no " << still.string() << "; the scene pictures show none\n";
        }
        std::cout << "tessaly-make-doc-pictures: the documentation modes draw as on " << kModesDate
                  << " in the time zone " << kModesZone << " (0° N 0° E)\n";
        // A mode that fails on pictures the README does not use still leaves the ones it drew; a
        // picture the README uses that is missing fails below.
        for (const char* mode : {"--panel-snapshot", "--snapshot", "--lock-screen-snapshot"})
            if (!run(program, {mode, (scratch / "pictures").string()}, scratch))
                std::cerr << "tessaly-make-doc-pictures: " << mode << " did not draw every picture\n";
        for (const auto& kept : kPictures) {
            const auto source = scratch / "pictures" / kept.name;
            const auto picture = kept.cropWidth ? crop(decodeImageFile(source), kept)
                                                : decodeImageFile(source, {.maxPixelSize = kept.width});
            writeImageFile(docs / kept.name, picture, ImageFormat::png);
            std::cout << "tessaly-make-doc-pictures: wrote " << (docs / kept.name).string() << '\n';
        }
    } catch (const std::exception& error) {
        std::cerr << "tessaly-make-doc-pictures: " << error.what() << '\n';
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status;
}
