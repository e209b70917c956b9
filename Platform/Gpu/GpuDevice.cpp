/*
 * Creates buffers, textures, samplers and pipelines for the process's one GL device, passing its
 * GL work to the context's thread through Context::perform. Resources come back null when the
 * descriptor or GL refuses them, while pipelines throw GpuError. For a pipeline, each stage's
 * source gets a prelude that turns slot macros into GL bindings and locations; the stages are
 * compiled and linked, and bindProgram decodes those locations again into texture units. That
 * linking happens within the call or, while a PipelineCompilation is collecting, on the shader
 * thread, and install then puts the result into a pipeline the caller may already hold.
 */
#include "Platform/Gpu/GpuDevice.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuError.hpp"
#include "Platform/Gpu/GpuFaults.hpp"
#include "Platform/Gpu/GpuObjects.hpp"
#include "Platform/Gpu/PipelineCompilation.hpp"
#include "Platform/Gpu/SharedSurface.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <regex>

namespace tessaly::platform {
namespace {

// Texture and sampler uniforms carry their stage slots in their location (see the shader
// conventions): 256 + 256 * stage + 16 * texture + sampler + 1.
constexpr int kSamplerLocationBase = 256;

// Builds the text compiled ahead of the library's source for one stage. The slot macros expand to
// layout qualifiers, so the same TESSALY_BUFFER(2) becomes binding 2 in a vertex stage (base 0)
// and binding 18 in a fragment stage (base 16).
std::string prelude(const char* stageMacro, int stageIndex, int bufferBase,
                    const std::string& entry) {
    std::string text = "#version 450 core\n";
    text += "#define " + std::string(stageMacro) + " 1\n";
    text += "#define TESSALY_STAGE_INDEX " + std::to_string(stageIndex) + "\n";
    text += "#define TESSALY_BUFFER(i) binding = (" + std::to_string(bufferBase) + " + (i))\n";
    text += "#define TESSALY_VERTEX_BUFFER(i) binding = (i)\n";
    text += "#define TESSALY_FRAGMENT_BUFFER(i) binding = (16 + (i))\n";
    // The numbers must match what bindProgram takes apart. TESSALY_TEXTURE(3) in the fragment
    // stage gives 256 + 256 + 48 = 560, which leaves the sampler part at 0, meaning that no
    // sampler is named.
    text += "#define TESSALY_TEXTURE(t) location = (" + std::to_string(kSamplerLocationBase) +
            " + 256 * TESSALY_STAGE_INDEX + 16 * (t))\n";
    // The + 1 keeps sampler 0 apart from no sampler at all. It also limits s to 0...14, since 15
    // would carry into the next texture's locations, and t to 0...15 within a stage's 256.
    text += "#define TESSALY_SAMPLER(t, s) location = (" + std::to_string(kSamplerLocationBase) +
            " + 256 * TESSALY_STAGE_INDEX + 16 * (t) + (s) + 1)\n";
    text += "#define TESSALY_IMAGE(t) binding = (t)\n";
    // GLSL starts a stage at main, so the wanted function is renamed to it. This lets one source
    // hold several entry points, with each compile choosing its own.
    text += "#define " + entry + " main\n";
    // Restarts line counting, so the lines named in a compile log are those of the library's
    // source and not shifted by this prelude.
    text += "#line 1\n";
    return text;
}

// Reads the compile log. GL's length counts the terminating null and is 0 when there is no log, so
// at least one byte is allocated and the string is then cut at the first null; an absent log comes
// back empty.
std::string shaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

// The same for a program's link log, which GL keeps apart from the logs of its shaders.
std::string programLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

// Throws functionNotFound unless the function's library has it: found before any compiling.
void checkFunction(const ShaderFunction& function) {
    verify(function.library != nullptr, "a shader function belongs to a library");
    if (!function.library->hasFunction(function.name))
        throw GpuError(GpuError::Case::functionNotFound,
                       "the shader library has no function \"" + function.name + "\"");
}

// Compiles one stage, on whichever thread has a context of the process current; `failing` is
// the test fault of that name, read where the pipeline was asked for.
gl::ShaderName compileStage(GLenum type, const ShaderFunction& function, bool failing) {
    const char* stageName = type == GL_VERTEX_SHADER     ? "vertex"
                            : type == GL_FRAGMENT_SHADER ? "fragment"
                                                         : "compute";
    if (failing)
        throw GpuError(GpuError::Case::compileFailed,
                       std::string("the ") + stageName + " function \"" + function.name +
                           "\" did not compile",
                       "shader compiling is switched off for a test");
    const char* macro = type == GL_VERTEX_SHADER     ? "TESSALY_VERTEX"
                        : type == GL_FRAGMENT_SHADER ? "TESSALY_FRAGMENT"
                                                     : "TESSALY_COMPUTE";
    // Compute shares stage 0 and buffer base 0 with the vertex stage. The two cannot collide,
    // because linkComputeProgram links a compute shader alone.
    const int stageIndex = type == GL_FRAGMENT_SHADER ? 1 : 0;
    const int bufferBase = type == GL_FRAGMENT_SHADER ? 16 : 0;
    const auto head = prelude(macro, stageIndex, bufferBase, function.name);
    // GL joins the two strings into one source. The prelude has to come first, as GLSL wants
    // #version ahead of everything else and the macros must be defined before they are used.
    const char* parts[] = {head.c_str(), function.library->source().c_str()};
    gl::ShaderName shader(glCreateShader(type));
    glShaderSource(shader.id(), 2, parts, nullptr);
    glCompileShader(shader.id());
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader.id(), GL_COMPILE_STATUS, &compiled);
    // The log is read while the shader still exists. When the exception leaves, the ShaderName
    // deletes it, by way of the GL thread if this is running on another one.
    if (compiled != GL_TRUE)
        throw GpuError(GpuError::Case::compileFailed,
                       std::string("the ") + stageName + " function \"" + function.name +
                           "\" did not compile",
                       shaderLog(shader.id()));
    return shader;
}

// Lists the sampler types bindProgram gives a texture unit. A type missing here is passed over
// there without a unit or a slot check, so support for another kind of sampler starts with this
// list.
bool isSamplerType(GLint type) {
    switch (type) {
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_SAMPLER_2D_SHADOW:
    case GL_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
        return true;
    default:
        return false;
    }
}

// Lists the image types whose units bindProgram records. For a render pipeline one such uniform is
// enough for install to mark it as writing memory.
bool isImageType(GLint type) {
    switch (type) {
    case GL_IMAGE_2D:
    case GL_INT_IMAGE_2D:
    case GL_UNSIGNED_INT_IMAGE_2D:
        return true;
    default:
        return false;
    }
}

// Whether GLSL `source` declares a storage block that is not readonly, in any of its entry
// points (so the answer may only be too careful). Qualifiers are read on the block's own line.
bool declaresWritableStorage(const std::string& source) {
    // Matches the word buffer, a block name and the opening brace, which may stand on a later
    // line. Being static, both expressions are built once and reused.
    static const std::regex block(R"(\bbuffer\s+[A-Za-z_][A-Za-z0-9_]*\s*\{)");
    static const std::regex readonly(R"(\breadonly\b)");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), block); it != std::sregex_iterator();
         ++it) {
        const auto at = std::size_t(it->position());
        const auto before = at == 0 ? std::string::npos : source.find_last_of(";}\n", at - 1);
        // The declaration is taken to start after the last semicolon, closing brace or line break
        // before the match. In "layout(std430) readonly buffer Points {" the text searched is
        // "layout(std430) readonly ", so this block does not count as writable. A match at
        // position 0 has nothing before it, and at - 1 would wrap around there.
        const auto from = before == std::string::npos ? 0 : before + 1;
        if (!std::regex_search(source.begin() + std::ptrdiff_t(from), source.begin() + std::ptrdiff_t(at),
                               readonly))
            return true;
    }
    return false;
}

// Gives each sampler uniform a texture unit of its own and reads which stage slots it names.
ProgramBindings bindProgram(GLuint program) {
    ProgramBindings bindings;
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    int nextUnit = 0;
    for (GLint index = 0; index < count; ++index) {
        const GLenum properties[] = {GL_TYPE, GL_LOCATION, GL_BLOCK_INDEX};
        GLint values[3] = {0, -1, -1};
        glGetProgramResourceiv(program, GL_UNIFORM, index, 3, properties, 3, nullptr, values);
        const GLint type = values[0], location = values[1];
        // Members of uniform blocks have a block index and get their values from a buffer, and
        // uniforms without a location cannot be set one by one; neither needs a unit.
        if (values[2] != -1 || location < 0) continue;
        if (isImageType(type)) {
            GLint unit = 0;
            // An image uniform already holds the unit that its TESSALY_IMAGE binding gave it, so
            // the unit is read back rather than assigned.
            glGetUniformiv(program, location, &unit);
            bindings.images.push_back(unit);
            continue;
        }
        if (!isSamplerType(type)) continue;
        // Two stages of 256 locations each make 0...511 the valid range. A sampler declared
        // without the macros may be given a low location by the linker, say 3, which gives -253
        // and is refused by name instead of being read as a wrong slot.
        const int code = location - kSamplerLocationBase;
        if (code < 0 || code >= 512) {
            char name[128] = {};
            glGetProgramResourceName(program, GL_UNIFORM, index, sizeof name, nullptr, name);
            throw GpuError(GpuError::Case::invalidPipeline,
                           std::string("the texture \"") + name +
                               "\" has no TESSALY_TEXTURE or TESSALY_SAMPLER layout");
        }
        // Undoes the sum made by the prelude's macros. TESSALY_SAMPLER(2, 1) in a fragment stage
        // has location 546, so code is 290: stage 1, remainder 34, texture 34 / 16 = 2 and sampler
        // 34 % 16 - 1 = 1. For TESSALY_TEXTURE the sampler comes out as -1.
        ProgramBindings::SampledTexture texture{.unit = nextUnit++,
                                                .stage = code / 256,
                                                .texture = (code % 256) / 16,
                                                .sampler = code % 16 - 1};
        // The program remembers this value, so it is set just once after linking. The call names
        // the program directly and leaves the current one alone, and it also works on the shader
        // thread.
        glProgramUniform1i(program, location, texture.unit);
        bindings.textures.push_back(texture);
    }
    return bindings;
}

// Links compiled stages into one program. The shaders stay owned by the caller, who may let them
// go as soon as this returns, since a linked program no longer needs them.
gl::ProgramName link(std::initializer_list<const gl::ShaderName*> shaders) {
    gl::ProgramName program(glCreateProgram());
    for (const auto* shader : shaders)
        glAttachShader(program.id(), shader->id());
    glLinkProgram(program.id());
    GLint linked = GL_FALSE;
    glGetProgramiv(program.id(), GL_LINK_STATUS, &linked);
    // Done whether or not the link succeeded: GL puts off deleting a shader for as long as it is
    // attached to a program.
    for (const auto* shader : shaders)
        glDetachShader(program.id(), shader->id());
    if (linked != GL_TRUE)
        throw GpuError(GpuError::Case::linkFailed, "the shader stages did not link",
                       programLog(program.id()));
    return program;
}

// A linked program and what it reads, made on the GL thread or on the shader thread.
struct LinkedProgram {
    gl::ProgramName program;
    ProgramBindings bindings;
    GpuGrid threadgroupSize; // of a compute kernel
};

// Compiles the vertex stage before the optional fragment stage, so when both are broken the error
// names the vertex function. Without a fragment function the program is linked from the vertex
// stage alone. bindProgram needs a linked program, as locations and active uniforms are settled by
// linking.
LinkedProgram linkRenderProgram(const RenderPipelineDescriptor& descriptor, bool failing) {
    auto vertex = compileStage(GL_VERTEX_SHADER, *descriptor.vertexFunction, failing);
    gl::ShaderName fragment;
    if (descriptor.fragmentFunction)
        fragment = compileStage(GL_FRAGMENT_SHADER, *descriptor.fragmentFunction, failing);
    LinkedProgram linked;
    linked.program = fragment ? link({&vertex, &fragment}) : link({&vertex});
    linked.bindings = bindProgram(linked.program.id());
    return linked;
}

// Does the same for a lone compute stage, and also reads back the work group size that the kernel
// declares in its own source.
LinkedProgram linkComputeProgram(const ShaderFunction& kernel, bool failing) {
    auto shader = compileStage(GL_COMPUTE_SHADER, kernel, failing);
    LinkedProgram linked;
    linked.program = link({&shader});
    linked.bindings = bindProgram(linked.program.id());
    GLint size[3] = {1, 1, 1};
    glGetProgramiv(linked.program.id(), GL_COMPUTE_WORK_GROUP_SIZE, size);
    linked.threadgroupSize = {size[0], size[1], size[2]};
    return linked;
}

// Moves a finished link into the pipeline and sets ready last, once the program and its bindings
// are in place. An image uniform counts as a write, and the flag is only ever raised here, so what
// was found in the source beforehand is kept.
void install(RenderPipelineState::Impl& impl, LinkedProgram linked) {
    impl.program = std::move(linked.program);
    impl.bindings = std::move(linked.bindings);
    impl.writesMemory = impl.writesMemory || !impl.bindings.images.empty();
    impl.ready = true;
}

void install(ComputePipelineState::Impl& impl, LinkedProgram linked) {
    impl.program = std::move(linked.program);
    impl.bindings = std::move(linked.bindings);
    impl.threadgroupSize = linked.threadgroupSize;
    impl.ready = true;
}

// Links the pipeline's program now, or has the compilation collecting on this thread link it on
// the shader thread and install it once linked. GL thread.
template <typename Pipeline, typename Link>
void linkInto(const std::shared_ptr<Pipeline>& pipeline, PipelineCompilation* compilation, Link link) {
    // With no compilation collecting, a GpuError from the link passes out through install's
    // argument and perform to whoever asked for the pipeline.
    if (compilation == nullptr) {
        install(pipeline->impl(), link());
        return;
    }
    // Carries the result from the first callback to the second. LinkedProgram can only be moved,
    // because of the name it owns; behind a shared pointer both lambdas can hold it and still be
    // copied.
    auto linked = std::make_shared<LinkedProgram>();
    compilation->add(
        [linked, link] {
            *linked = link();
            // The GL thread's context uses the program once every command about it has run.
            glFinish();
        },
        [linked, pipeline](std::exception_ptr error) {
            // After a failed link nothing is installed, so the pipeline object exists but this
            // does not make it ready. Holding the shared pointer keeps the pipeline alive until
            // this callback has gone, even if the caller drops it earlier.
            if (!error) install(pipeline->impl(), std::move(*linked));
        });
}

// What GL needs to know to read one vertex attribute. Normalized maps an integer range onto
// fractions, so a byte of 255 reads as 1.0, whereas integer hands the value to the shader
// unconverted.
struct AttributeFormat {
    GLint size = 0;
    GLenum type = GL_FLOAT;
    bool normalized = false;
    bool integer = false;
};

// Translates a vertex format. The empty answer for invalid has size 0, which GL does not accept;
// setUpVertexArray skips such attributes before asking.
AttributeFormat attributeFormat(VertexFormat format) {
    switch (format) {
    case VertexFormat::invalid:
        return {};
    case VertexFormat::float1:
        return {1, GL_FLOAT};
    case VertexFormat::float2:
        return {2, GL_FLOAT};
    case VertexFormat::float3:
        return {3, GL_FLOAT};
    case VertexFormat::float4:
        return {4, GL_FLOAT};
    case VertexFormat::half2:
        return {2, GL_HALF_FLOAT};
    case VertexFormat::half4:
        return {4, GL_HALF_FLOAT};
    case VertexFormat::uchar4Normalized:
        return {4, GL_UNSIGNED_BYTE, true};
    case VertexFormat::int1:
        return {1, GL_INT, false, true};
    case VertexFormat::uint1:
        return {1, GL_UNSIGNED_INT, false, true};
    }
    return {};
}

// Folds the two filters into GL's single minification value. Linear with a nearest mip filter
// gives GL_LINEAR_MIPMAP_NEAREST: blending within a level, but no blending between levels.
GLint filter(SamplerFilter filter, SamplerMipFilter mip) {
    const bool linear = filter == SamplerFilter::linear;
    switch (mip) {
    case SamplerMipFilter::notMipmapped:
        return linear ? GL_LINEAR : GL_NEAREST;
    case SamplerMipFilter::nearest:
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case SamplerMipFilter::linear:
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    return GL_NEAREST;
}

// Clamping to zero relies on the border colour, which makeSamplerState sets to four zeros.
GLint addressMode(SamplerAddressMode mode) {
    switch (mode) {
    case SamplerAddressMode::clampToEdge:
        return GL_CLAMP_TO_EDGE;
    case SamplerAddressMode::repeat:
        return GL_REPEAT;
    case SamplerAddressMode::mirrorRepeat:
        return GL_MIRRORED_REPEAT;
    case SamplerAddressMode::clampToZero:
        return GL_CLAMP_TO_BORDER;
    }
    return GL_CLAMP_TO_EDGE;
}

// The pipeline's vertex array, from its vertex descriptor. A container object, which contexts do
// not share: made on the GL thread, whichever thread links the program.
void setUpVertexArray(RenderPipelineState::Impl& impl) {
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    impl.vertexArray = gl::VertexArrayName(vertexArray);
    // The core profile cannot draw without a vertex array bound, so a pipeline with no vertex
    // descriptor still gets an empty one.
    if (!impl.descriptor.vertexDescriptor) return;
    const auto& vertexDescriptor = *impl.descriptor.vertexDescriptor;
    for (GLuint index = 0; index < vertexDescriptor.attributes.size(); ++index) {
        const auto& attribute = vertexDescriptor.attributes[index];
        // An attribute's position in the list is its location in the shader, so an unused entry
        // leaves a gap and does not shift those after it.
        if (attribute.format == VertexFormat::invalid) continue;
        // The index serves below as a binding point and as a position in readsVertexBuffer, so it
        // is checked before either use.
        verify(attribute.bufferIndex >= 0 && attribute.bufferIndex < 16,
               "vertex attributes read vertex buffers 0...15");
        const auto format = attributeFormat(attribute.format);
        glEnableVertexArrayAttrib(vertexArray, index);
        if (format.integer)
            glVertexArrayAttribIFormat(vertexArray, index, format.size, format.type,
                                       static_cast<GLuint>(attribute.offset));
        else
            glVertexArrayAttribFormat(vertexArray, index, format.size, format.type,
                                      format.normalized ? GL_TRUE : GL_FALSE,
                                      static_cast<GLuint>(attribute.offset));
        // Several attributes may name the same buffer, as with interleaved vertices, each with its
        // own offset. The stride is not set here, as GL takes it when a buffer is bound to the
        // binding point.
        glVertexArrayAttribBinding(vertexArray, index, attribute.bufferIndex);
        impl.readsVertexBuffer[attribute.bufferIndex] = true;
    }
    for (GLuint index = 0; index < vertexDescriptor.layouts.size(); ++index) {
        const auto& layout = vertexDescriptor.layouts[index];
        // Divisor 0 advances per vertex and N advances once every N instances. A per-instance step
        // rate of 0 is therefore raised to 1, or the layout would turn into a per-vertex one.
        glVertexArrayBindingDivisor(vertexArray, index,
                                    layout.stepFunction == VertexStepFunction::perInstance
                                        ? static_cast<GLuint>(std::max(layout.stepRate, 1))
                                        : 0);
    }
}

// GL keeps an error until it is read and may hold more than one. The creating methods empty them
// first, so that their own check afterwards does not fail over an earlier call.
void clearGlErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

} // namespace

std::shared_ptr<GpuDevice> GpuDevice::systemDefault() {
    if (GpuFaults::current().noDevice) return nullptr;
    // Asked for before the lock: off the main thread this waits for the main thread to make the
    // context, and the main thread may be asking for the device meanwhile.
    auto* context = gl::Context::shared();
    if (context == nullptr) return nullptr;
    // The static pointer keeps the one device for the rest of the process, and the lock has
    // threads that ask at the same time share a single device.
    static std::mutex mutex;
    static std::shared_ptr<GpuDevice> device;
    std::lock_guard lock(mutex);
    if (!device) {
        auto impl = std::make_unique<Impl>();
        impl->context = context;
        impl->registryID = 1;
        device = std::make_shared<GpuDevice>(std::move(impl));
    }
    return device;
}

// Asks for the existing context, so that shutting down never creates one. endThreads changes
// fields that belong to the GL thread, hence the check. A later request for either thread starts
// it again.
void GpuDevice::endBackgroundWork() {
    auto* context = gl::Context::existing();
    if (context == nullptr) return;
    verify(context->isCurrentThread(), "the GPU's threads are ended on the GL thread");
    context->endThreads();
}

GpuDevice::GpuDevice(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
GpuDevice::~GpuDevice() = default;

const std::string& GpuDevice::name() const {
    return mImpl->context->renderer();
}
std::uint64_t GpuDevice::registryID() const {
    return mImpl->registryID;
}

// One sample needs no multisample support and is accepted at once. The other counts were queried
// for GL_SRGB8_ALPHA8 only, so a format with a lower limit passes here and is left to the GL error
// check in makeTexture.
bool GpuDevice::supportsSampleCount(int sampleCount) const {
    if (sampleCount == 1) return true;
    const auto& counts = mImpl->context->sampleCounts();
    return std::find(counts.begin(), counts.end(), sampleCount) != counts.end();
}

bool GpuDevice::supportsAstc() const {
    return mImpl->context->hasAstc();
}

// A format whose table entry has no name counts as unknown. The compressed formats that gl::format
// maps are both ASTC, so that one capability answers for them.
bool GpuDevice::supportsFormat(PixelFormat format) const {
    if (format == PixelFormat::invalid || pixelFormatInfo(format).name.empty()) return false;
    if (pixelFormatInfo(format).isCompressed) return supportsAstc();
    return true;
}

// Holds whatever the hardware, in the sense that buffers from makeBuffer stay mapped for life and
// can be filled without a staging copy.
bool GpuDevice::hasUnifiedMemory() const {
    return true;
}

// The queue gets shared ownership of the device, which requires the device itself to be held by a
// shared pointer, as systemDefault does.
std::shared_ptr<CommandQueue> GpuDevice::makeCommandQueue() {
    return std::make_shared<CommandQueue>(shared_from_this());
}

// Allocates zeroed storage and maps it once for the buffer's whole life. A length of 0, which GL
// refuses, gives null, and so does a failed allocation or mapping. Off the GL thread this waits
// for the main loop.
std::shared_ptr<GpuBuffer> GpuDevice::makeBuffer(std::size_t length) {
    if (length == 0) return nullptr;
    std::shared_ptr<GpuBuffer> result;
    mImpl->context->perform([&] {
        clearGlErrors();
        GLuint name = 0;
        glCreateBuffers(1, &name);
        auto impl = std::make_unique<GpuBuffer::Impl>();
        // Owned from here on, so the early returns below also delete the GL buffer.
        impl->name = gl::BufferName(name);
        impl->length = length;
        // Persistent allows commands to use the buffer while it is mapped, and coherent makes CPU
        // writes visible to later commands without an explicit flush. The mapping below may only
        // ask for access that the storage was created with.
        const GLbitfield flags = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT |
                                 GL_MAP_COHERENT_BIT | GL_DYNAMIC_STORAGE_BIT;
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(length), nullptr, flags);
        if (glGetError() != GL_NO_ERROR) return;
        impl->contents = glMapNamedBufferRange(name, 0, static_cast<GLsizeiptr>(length),
                                               GL_MAP_READ_BIT | GL_MAP_WRITE_BIT |
                                                   GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT);
        if (impl->contents == nullptr) return;
        // Storage created without data has undefined contents, so it is cleared before anyone can
        // read it.
        std::memset(impl->contents, 0, length);
        result = std::make_shared<GpuBuffer>(std::move(impl));
    });
    return result;
}

// Copies on the calling thread, straight into the mapping. An empty span gives null, because
// makeBuffer refuses length 0.
std::shared_ptr<GpuBuffer> GpuDevice::makeBuffer(std::span<const std::byte> bytes) {
    auto buffer = makeBuffer(bytes.size());
    if (buffer) std::memcpy(buffer->contents(), bytes.data(), bytes.size());
    return buffer;
}

// Refuses impossible descriptors before any GL work, then allocates all levels in one immutable
// step. What these checks cannot foresee, such as running out of memory, shows up as a GL error
// and also gives null.
std::shared_ptr<Texture> GpuDevice::makeTexture(const TextureDescriptor& descriptor) {
    const auto& info = pixelFormatInfo(descriptor.pixelFormat);
    if (descriptor.width <= 0 || descriptor.height <= 0 || !supportsFormat(descriptor.pixelFormat))
        return nullptr;
    const bool multisample = descriptor.textureType == TextureType::type2DMultisample;
    // Type and count have to agree: a plain 2D texture with 4 samples is refused, and so is a
    // multisample one with 1.
    if (multisample != (descriptor.sampleCount > 1) || !supportsSampleCount(descriptor.sampleCount))
        return nullptr;
    if (descriptor.mipmapLevelCount < 1 ||
        descriptor.mipmapLevelCount > fullMipmapLevelCount(descriptor.width, descriptor.height) ||
        (multisample && descriptor.mipmapLevelCount != 1))
        return nullptr;
    if (info.isCompressed &&
        (multisample || contains(descriptor.usage, TextureUsage::renderTarget)))
        return nullptr;

    std::shared_ptr<Texture> result;
    mImpl->context->perform([&] {
        clearGlErrors();
        auto impl = std::make_unique<Texture::Impl>();
        impl->descriptor = descriptor;
        impl->format = gl::format(descriptor.pixelFormat);
        impl->target = multisample ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
        GLuint name = 0;
        glCreateTextures(impl->target, 1, &name);
        impl->name = gl::TextureName(name);
        // Multisample textures take no filter or wrap settings. Setting them would raise a GL
        // error, and the check below would then discard the texture. GL_TRUE asks for fixed sample
        // locations, which GL requires to agree among the textures of one framebuffer.
        if (multisample) {
            glTextureStorage2DMultisample(name, descriptor.sampleCount, impl->format.internalFormat,
                                          descriptor.width, descriptor.height, GL_TRUE);
        } else {
            glTextureStorage2D(name, descriptor.mipmapLevelCount, impl->format.internalFormat,
                               descriptor.width, descriptor.height);
            // The sampling of TESSALY_TEXTURE, which names no sampler state.
            glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        if (glGetError() != GL_NO_ERROR) return;
        result = std::make_shared<Texture>(std::move(impl));
    });
    return result;
}

// Makes a texture that mirrors a surface, texel for texel: the sizes must be equal, with one
// level, one sample and a BGRA format. The texture shares ownership of the surface, which
// therefore lives at least as long.
std::shared_ptr<Texture> GpuDevice::makeTexture(const TextureDescriptor& descriptor,
                                                const std::shared_ptr<SharedSurface>& surface) {
    verify(surface != nullptr, "a surface-backed texture has a surface");
    if (descriptor.pixelFormat != PixelFormat::bgra8Unorm &&
        descriptor.pixelFormat != PixelFormat::bgra8Unorm_srgb)
        return nullptr;
    if (descriptor.width != surface->width() || descriptor.height != surface->height() ||
        descriptor.mipmapLevelCount != 1 || descriptor.sampleCount != 1 ||
        descriptor.textureType != TextureType::type2D)
        return nullptr;
    auto texture = makeTexture(descriptor);
    if (!texture) return nullptr;
    mImpl->context->perform([&] {
        texture->impl().surface = surface;
        // One less than the current seed, for example 6 when the surface is at 7, so the two
        // differ when the sync on the next line compares them.
        texture->impl().surfaceSeed = surface->seed() - 1; // not yet in step
        syncTextureFromSurface(*texture);
    });
    return texture;
}

// Turns the descriptor into a GL sampler object, whose settings replace those of the texture it is
// used with. Null when GL reports an error for one of the values.
std::shared_ptr<SamplerState> GpuDevice::makeSamplerState(const SamplerDescriptor& descriptor) {
    std::shared_ptr<SamplerState> result;
    mImpl->context->perform([&] {
        clearGlErrors();
        GLuint name = 0;
        glCreateSamplers(1, &name);
        auto impl = std::make_unique<SamplerState::Impl>();
        impl->descriptor = descriptor;
        impl->name = gl::SamplerName(name);
        glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                            filter(descriptor.minFilter, descriptor.mipFilter));
        // Magnification has no mip levels to choose from and GL accepts only nearest or linear for
        // it, so the mip filter is left out.
        glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER,
                            filter(descriptor.magFilter, SamplerMipFilter::notMipmapped));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_S, addressMode(descriptor.sAddressMode));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_T, addressMode(descriptor.tAddressMode));
        const GLfloat border[4] = {0, 0, 0, 0};
        glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, border);
        glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, descriptor.lodMinClamp);
        glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, descriptor.lodMaxClamp);
        // Without the extension the context's maximum stays 1 and the parameter is not touched, as
        // GL would report it as unknown and the sampler would be lost. Otherwise the request is
        // capped: 16 on a device that allows 8 becomes 8.
        if (descriptor.maxAnisotropy > 1 && mImpl->context->maxAnisotropy() > 1)
            glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY,
                                std::min(static_cast<float>(descriptor.maxAnisotropy),
                                         mImpl->context->maxAnisotropy()));
        if (glGetError() != GL_NO_ERROR) return;
        result = std::make_shared<SamplerState>(std::move(impl));
    });
    return result;
}

// GL has no object for depth and stencil state, so the descriptor is simply kept; nothing waits
// for the GL thread.
std::shared_ptr<DepthStencilState>
GpuDevice::makeDepthStencilState(const DepthStencilDescriptor& descriptor) {
    return std::make_shared<DepthStencilState>(descriptor);
}

// No stage is compiled here. compileStage passes the source to GL for each stage of each pipeline,
// so a mistake in it surfaces as compileFailed from there.
std::shared_ptr<ShaderLibrary> GpuDevice::makeLibrary(std::string source) {
    return std::make_shared<ShaderLibrary>(std::move(source));
}

// Checks the functions and the sample count on the calling thread, so those errors are thrown at
// once even when the linking is put off. The pipeline returned during a collecting compilation has
// its vertex array but no program until install has run.
std::shared_ptr<RenderPipelineState>
GpuDevice::makeRenderPipelineState(const RenderPipelineDescriptor& descriptor) {
    if (!descriptor.vertexFunction)
        throw GpuError(GpuError::Case::invalidPipeline,
                       "a render pipeline needs a vertex function");
    if (!supportsSampleCount(descriptor.rasterSampleCount))
        throw GpuError(GpuError::Case::invalidPipeline,
                       "the device cannot render with " +
                           std::to_string(descriptor.rasterSampleCount) + " samples");
    checkFunction(*descriptor.vertexFunction);
    if (descriptor.fragmentFunction) checkFunction(*descriptor.fragmentFunction);
    // Read before perform, which may move to another thread: the collecting compilation is that of
    // the calling thread.
    const bool failing = GpuFaults::current().failingCompile;
    auto* compilation = PipelineCompilation::collecting();
    std::shared_ptr<RenderPipelineState> result;
    mImpl->context->perform([&] {
        auto impl = std::make_unique<RenderPipelineState::Impl>();
        impl->descriptor = descriptor;
        // Worked out from the source rather than the linked program, so the answer is there before
        // a background link has finished.
        impl->writesMemory =
            declaresWritableStorage(descriptor.vertexFunction->library->source()) ||
            (descriptor.fragmentFunction &&
             declaresWritableStorage(descriptor.fragmentFunction->library->source()));
        setUpVertexArray(*impl);
        auto pipeline = std::make_shared<RenderPipelineState>(std::move(impl));
        // The descriptor is captured by value because a background link may run after this call
        // has returned and the caller's copy is gone.
        linkInto(pipeline, compilation,
                 [descriptor, failing] { return linkRenderProgram(descriptor, failing); });
        result = std::move(pipeline);
    });
    return result;
}

// Follows the render path without a vertex array or a sample count. The work group size also
// arrives with install, so it is not to be relied on before the pipeline is ready.
std::shared_ptr<ComputePipelineState>
GpuDevice::makeComputePipelineState(const ShaderFunction& kernel) {
    checkFunction(kernel);
    const bool failing = GpuFaults::current().failingCompile;
    auto* compilation = PipelineCompilation::collecting();
    std::shared_ptr<ComputePipelineState> result;
    mImpl->context->perform([&] {
        auto pipeline =
            std::make_shared<ComputePipelineState>(std::make_unique<ComputePipelineState::Impl>());
        linkInto(pipeline, compilation, [kernel, failing] { return linkComputeProgram(kernel, failing); });
        result = std::move(pipeline);
    });
    return result;
}

} // namespace tessaly::platform
