#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Graphics/Bitmap.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly {

// Files of a scene's own folder (the textures a scene ships) for its renderer: a settable,
// process-wide resolver hook, and textures made from what it finds. The application installs the
// hook at launch, the wallpaper extension before it builds a scene.
namespace SceneAssets {

// Where the named file of the scene's folder lies: (scene id, file name) -> path, or none.
using Resolver = std::function<std::optional<std::filesystem::path>(const std::string& sceneID,
                                                                    const std::string& fileName)>;

// Replaces the whole hook; an empty function restores the default, which finds nothing. Readers
// call whatever is installed when they read. Any thread.
void setResolve(Resolver resolver);
// Asks the installed hook. Any thread.
std::optional<std::filesystem::path> resolve(const std::string& sceneID,
                                             const std::string& fileName);

// The name of the precompressed container of a file: the name without its extension (the last
// dot and what follows) and ".astcmips" ("leaves.png" -> "leaves.astcmips", "noise" ->
// "noise.astcmips").
std::string containerName(const std::string& fileName);

// A 2-D texture with a full set of mip levels from a scene's file: its ".astcmips" container when
// the hook finds one that the device can use, else the picture file itself. `colour` asks for
// sRGB-encoded colour texels (pictures); false for linear data (normal maps, masks). None when
// neither can be read; nothing is reported. Runs on the caller's thread.
std::shared_ptr<platform::Texture> texture(const std::shared_ptr<platform::GpuDevice>& device,
                                           const std::string& sceneID, const std::string& fileName,
                                           bool colour);

// Reads one ".astcmips" container into an ASTC 4x4 texture with exactly its levels. None when the
// device cannot sample ASTC (the file is then not read), when the file cannot be read or is
// refused, or when its sRGB flag does not match `colour`.
std::shared_ptr<platform::Texture> compressed(const std::shared_ptr<platform::GpuDevice>& device,
                                              const std::filesystem::path& path, bool colour);

// A texture of 8-bit RGBA texels with straight alpha from a decoded picture, converted to sRGB
// whatever colour space it was tagged with, with its mip levels generated on the GPU after the
// call returns. When the device cannot take the work that makes the levels, the texture has
// level 0 only, so it never holds a level that was not filled. None for an empty picture or a
// texture the device refuses.
std::shared_ptr<platform::Texture> pictureTexture(
    const std::shared_ptr<platform::GpuDevice>& device, const platform::Bitmap& picture,
    bool colour);

} // namespace SceneAssets
} // namespace tessaly
