#include "Platform/Gpu/GlContext.hpp"

#include "Platform/Gpu/ContextThread.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <dlfcn.h>

namespace tessaly::platform::gl {

struct Context::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::thread::id thread;
    Context::Platform platform = Context::Platform::surfaceless;
    void* native = nullptr; // the X display or Wayland connection it lives on
};

namespace {

// The main thread's loop: the one place the GPU layer names it, to hand work to the thread that
// makes and owns the context.
MainLoop& ownerLoop() { return MainLoop::shared(); }

std::mutex gMadeLock;
bool gMade = false;
// The process's context once it has been made (null when none could be), and whether making it
// is over.
std::atomic<Context*> gShared = nullptr;
std::atomic<bool> gSettled = false;
void* gX11Display = nullptr;
void* gWaylandDisplay = nullptr;

std::unique_ptr<Context> makeContextOn(EGLDisplay display, Context::Platform platform,
                                       void* native = nullptr);

std::unique_ptr<Context> makeContext() {
    void* x11Display = nullptr;
    void* waylandDisplay = nullptr;
    {
        std::lock_guard lock(gMadeLock);
        gMade = true;
        x11Display = gX11Display;
        waylandDisplay = gWaylandDisplay;
    }
    // libepoxy aborts the process when it cannot load EGL or a function has no provider, so a
    // machine without them is recognised first and answered with no device.
    if (dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL) == nullptr) return nullptr;
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) return nullptr;
    // On an X display the context also draws into its windows; it renders into framebuffer
    // objects otherwise, and falls back to that where the X display cannot have it.
    if (x11Display != nullptr && (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_x11") ||
                                  epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_x11"))) {
        EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x11Display, nullptr);
        if (display != EGL_NO_DISPLAY)
            if (auto context = makeContextOn(display, Context::Platform::x11, x11Display)) return context;
    }
    // Likewise on a Wayland connection, whose surfaces then take frames through wl_egl_window.
    if (waylandDisplay != nullptr &&
        (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_wayland") ||
         epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_wayland"))) {
        EGLDisplay display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, waylandDisplay, nullptr);
        if (display != EGL_NO_DISPLAY)
            if (auto context = makeContextOn(display, Context::Platform::wayland, waylandDisplay)) return context;
    }
    // The surfaceless platform needs no display server.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return nullptr;
    EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return nullptr;
    return makeContextOn(display, Context::Platform::surfaceless);
}

std::unique_ptr<Context> makeContextOn(EGLDisplay display, Context::Platform platform,
                                       void* native) {
    const bool windowed = platform != Context::Platform::surfaceless;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return nullptr;
    // A context without a config, current without a surface until it shows a window.
    if (!eglBindAPI(EGL_OPENGL_API) ||
        (windowed && (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") ||
                 !epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")))) {
        eglTerminate(display);
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        eglTerminate(display);
        return nullptr;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) ||
        epoxy_gl_version() < 45) {
        eglDestroyContext(display, context);
        eglTerminate(display);
        return nullptr;
    }
    verify(MainLoop::isMainThread(), "the GL context is made on the main thread");
    auto impl = std::make_unique<Context::Impl>();
    impl->display = display;
    impl->context = context;
    impl->thread = std::this_thread::get_id();
    impl->platform = platform;
    impl->native = native;
    return std::make_unique<Context>(std::move(impl));
}

} // namespace

Context::Context(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {
    mRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    GLint samples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    mMaxSamples = samples;
    GLint countOfCounts = 0;
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, GL_SRGB8_ALPHA8, GL_NUM_SAMPLE_COUNTS, 1,
                          &countOfCounts);
    if (countOfCounts > 0) {
        std::vector<GLint> counts(static_cast<std::size_t>(countOfCounts));
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, GL_SRGB8_ALPHA8, GL_SAMPLES, countOfCounts,
                              counts.data());
        mSampleCounts.assign(counts.begin(), counts.end());
    }
    mHasAstc = epoxy_has_gl_extension("GL_KHR_texture_compression_astc_ldr");
    if (epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &mMaxAnisotropy);
    // Keep the conventions every renderer's maths assumes: clip-space y up lands on texel row 0
    // (the top row of every texture), and clip depth runs 0...1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // sRGB render targets encode on write and blend in linear light.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_MULTISAMPLE);
    // Shaders may size points, and strips of indexed draws restart at the all-ones index.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    mEmptyVertexArray = vertexArray;
}

Context::~Context() = default; // the process's context lives until exit

Context* Context::shared() {
    static std::once_flag once;
    if (!gSettled.load(std::memory_order_acquire) && !MainLoop::isMainThread()) {
        // The context is made on the main thread and belongs to it for the rest of the process,
        // whichever thread asks first. Another thread's first ask is handed to the main loop and
        // waited for there; the main thread itself never waits on another for it.
        std::promise<void> made;
        auto madeThere = made.get_future();
        ownerLoop().async([&made] {
            shared();
            made.set_value();
        });
        madeThere.get();
    }
    std::call_once(once, [] {
        gShared.store(makeContext().release(), std::memory_order_release);
        gSettled.store(true, std::memory_order_release);
    });
    return gShared.load(std::memory_order_acquire);
}

Context* Context::existing() { return gShared.load(std::memory_order_acquire); }

bool Context::useX11Display(void* display) {
    std::lock_guard lock(gMadeLock);
    if (gMade) return false;
    gX11Display = display;
    return true;
}

bool Context::useWaylandDisplay(void* display) {
    std::lock_guard lock(gMadeLock);
    if (gMade) return false;
    gWaylandDisplay = display;
    return true;
}

bool Context::isOnX11() const {
    return mImpl->platform == Platform::x11;
}

bool Context::isOnWayland() const {
    return mImpl->platform == Platform::wayland;
}

void* Context::nativeDisplay() const {
    return mImpl->native;
}

void* Context::eglDisplay() const {
    return mImpl->display;
}

void* Context::eglContext() const {
    return mImpl->context;
}

ContextThread* Context::completionThread() {
    if (!std::exchange(mCompletionTried, true)) mCompletionThread = ContextThread::start(*this, "tessaly-gpu-done");
    return mCompletionThread;
}

ContextThread* Context::shaderThread() {
    if (!std::exchange(mShadersTried, true)) mShaderThread = ContextThread::start(*this, "tessaly-shaders");
    return mShaderThread;
}

void Context::endThreads() {
    // Compiles not begun are dropped; the completion thread's waits are all done, so every
    // buffer committed completes.
    for (auto [thread, dropQueued] : {std::pair{&mShaderThread, true}, std::pair{&mCompletionThread, false}}) {
        if (*thread == nullptr) continue;
        (*thread)->stop(dropQueued);
        // Kept, stopped: a command buffer may still name it (what it adds is then dropped).
        mEndedThreads.push_back(std::exchange(*thread, nullptr));
    }
    mShadersTried = false;
    mCompletionTried = false;
}

bool Context::isSoftware() const {
    return mRenderer.find("llvmpipe") != std::string::npos ||
           mRenderer.find("softpipe") != std::string::npos ||
           mRenderer.find("Software Rasterizer") != std::string::npos;
}

bool Context::isCurrentThread() const {
    return std::this_thread::get_id() == mImpl->thread;
}

void Context::perform(const std::function<void()>& work) {
    if (isCurrentThread()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void Context::post(std::function<void()> work) {
    if (isCurrentThread()) {
        work();
        return;
    }
    async(std::move(work));
}

void Context::async(std::function<void()> work) { loop().async(std::move(work)); }

MainLoop& Context::loop() const { return ownerLoop(); }

void releaseName(NameKind kind, unsigned id) {
    auto* context = Context::existing();
    if (context == nullptr || id == 0) return;
    context->post([kind, id] {
        const GLuint name = id;
        switch (kind) {
        case NameKind::buffer:
            glDeleteBuffers(1, &name);
            break;
        case NameKind::texture:
            glDeleteTextures(1, &name);
            break;
        case NameKind::sampler:
            glDeleteSamplers(1, &name);
            break;
        case NameKind::program:
            glDeleteProgram(name);
            break;
        case NameKind::shader:
            glDeleteShader(name);
            break;
        case NameKind::vertexArray:
            glDeleteVertexArrays(1, &name);
            break;
        case NameKind::framebuffer:
            glDeleteFramebuffers(1, &name);
            break;
        }
    });
}

Format format(PixelFormat pixelFormat) {
    switch (pixelFormat) {
    case PixelFormat::invalid:
        return {};
    case PixelFormat::r8Unorm:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_R8};
    case PixelFormat::r16Unorm:
        return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, GL_R16};
    case PixelFormat::r16Snorm:
        return {GL_R16_SNORM, GL_RED, GL_SHORT, GL_R16_SNORM};
    case PixelFormat::r16Float:
        return {GL_R16F, GL_RED, GL_HALF_FLOAT, GL_R16F};
    case PixelFormat::rg16Snorm:
        return {GL_RG16_SNORM, GL_RG, GL_SHORT, GL_RG16_SNORM};
    case PixelFormat::rgba8Unorm:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8};
    case PixelFormat::rgba8Unorm_srgb:
        return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 0};
    // GL keeps no BGRA storage: the texels are stored RGBA and swizzled on every transfer.
    case PixelFormat::bgra8Unorm:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA8};
    case PixelFormat::bgra8Unorm_srgb:
        return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 0};
    case PixelFormat::rg11b10Float:
        return {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_R11F_G11F_B10F};
    case PixelFormat::rgba16Float:
        return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_RGBA16F};
    case PixelFormat::astc_4x4_srgb:
        return {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, 0, 0, 0};
    case PixelFormat::astc_4x4_ldr:
        return {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 0, 0, 0};
    case PixelFormat::depth32Float:
        return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 0};
    }
    return {};
}

} // namespace tessaly::platform::gl
