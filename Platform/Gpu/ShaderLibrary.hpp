#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

class ShaderLibrary;

// One named entry point of a library.
struct ShaderFunction {
    std::shared_ptr<const ShaderLibrary> library;
    std::string name;
};

// GLSL 4.50 source text holding any number of named entry points. Nothing is compiled here: a
// pipeline compiles the stages it names when it is made, and a compile or link failure is thrown
// then with the driver's log (GpuError).
//
// How a source is written:
// - No #version line: the layer puts "#version 450 core" and its own definitions first.
// - Each stage is compiled on its own, with TESSALY_VERTEX, TESSALY_FRAGMENT or TESSALY_COMPUTE
//   defined and the entry point's name defined as `main`. An entry point is written
//   `void name() { ... }`; declarations that belong to one entry point (its inputs, outputs,
//   work group size) go inside `#ifdef name ... #endif`, so one source holds several.
// - Stage inputs and outputs match by `layout(location = n)`; fragment output n is colour
//   attachment n.
// - Buffers: `layout(std140, TESSALY_BUFFER(i)) uniform Name { ... };` (or std430 `buffer`) is
//   buffer index i of the compiled stage: setVertexBuffer/Bytes, setFragmentBuffer/Bytes or the
//   compute encoder's setBuffer/Bytes at index i. A block that both stages of a pipeline declare
//   must have one name per stage (GL links blocks by name). Mind the layouts: std430 storage
//   blocks lay arrays out tightly as C does, std140 uniform blocks round every array element up
//   to 16 bytes; a vec3 takes 16 bytes in both unless a float follows it.
// - Textures: `layout(TESSALY_SAMPLER(t, s)) uniform sampler2D name;` reads texture index t of the
//   stage through sampler state index s; `layout(TESSALY_TEXTURE(t))` reads texture t with its
//   own default sampling (nearest, clamp to edge), for texelFetch. Indices: t < 16, s < 15.
// - Compute images: `layout(rgba16f, TESSALY_IMAGE(t)) uniform image2D name;` reads and writes
//   texture index t of the compute encoder, in the texture's own format.
// - Clip space is the one the layer keeps for every renderer: y up, depth 0...1, and clip-space
//   (-1, 1) lands on the top-left texel of the target; gl_FragCoord counts from the top-left.
//
// Immutable; may be shared between threads.
class ShaderLibrary : public std::enable_shared_from_this<ShaderLibrary> {
public:
    explicit ShaderLibrary(std::string source);

    const std::string& source() const { return mSource; }
    // Entry points found in the source (every `void name()` with an empty parameter list).
    const std::vector<std::string>& functionNames() const { return mFunctionNames; }
    bool hasFunction(std::string_view name) const;
    // The named entry point, or no value when the source has none of that name.
    std::optional<ShaderFunction> makeFunction(std::string_view name) const;

private:
    std::string mSource;
    std::vector<std::string> mFunctionNames;
};

} // namespace tessaly::platform
