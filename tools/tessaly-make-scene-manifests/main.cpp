// Writes the "scene.json" of every native scene into its resource folder, from the scene's own
// descriptor, so the folder names the scene the application lists:
//
//   tessaly-make-scene-manifests <resource folder>
//
// writes Scenes/<id>/scene.json for each registered native scene.

#include "Platform/Foundation/AtomicFile.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"

#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    using namespace tessaly;
    if (argc != 2) {
        std::cerr << "usage: tessaly-make-scene-manifests <resource folder>\n";
        return 2;
    }
    try {
        const std::filesystem::path scenes = std::filesystem::path(argv[1]) / "Scenes";
        for (const auto& type : NativeScenes::all()) {
            const auto& descriptor = type.descriptor();
            const auto folder = scenes / descriptor.id;
            std::filesystem::create_directories(folder);
            platform::AtomicFile::write(folder / "scene.json", descriptor.toJson() + "\n");
        }
    } catch (const std::exception& error) {
        std::cerr << "tessaly-make-scene-manifests: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
