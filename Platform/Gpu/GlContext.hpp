#pragma once

// Private to the GPU layer: the process's GL context and typed owners of GL object names.
// Deliberately free of GL headers; the GL enums it hands out are plain unsigned values.

#include "Platform/Gpu/PixelFormat.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::platform {
class MainLoop;
}

namespace tessaly::platform::gl {

class ContextThread;

enum class NameKind { buffer, texture, sampler, program, shader, vertexArray, framebuffer };

// Deletes a GL object; from any thread (off the GL thread the deletion is handed to it).
void releaseName(NameKind kind, unsigned id);

// The one owner of a GL object name of one kind, so a buffer name can never be used as a
// texture and a deleted name is never used again. Move-only; deletes the object when destroyed.
template <NameKind Kind> class Name {
public:
    Name() = default;
    explicit Name(unsigned id) : mId(id) {}
    ~Name() { reset(); }
    Name(Name&& other) noexcept : mId(std::exchange(other.mId, 0)) {}
    Name& operator=(Name&& other) noexcept {
        if (this != &other) {
            reset();
            mId = std::exchange(other.mId, 0);
        }
        return *this;
    }
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;

    unsigned id() const { return mId; }
    explicit operator bool() const { return mId != 0; }
    void reset() {
        if (mId != 0) releaseName(Kind, std::exchange(mId, 0));
    }

private:
    unsigned mId = 0;
};

using BufferName = Name<NameKind::buffer>;
using TextureName = Name<NameKind::texture>;
using SamplerName = Name<NameKind::sampler>;
using ProgramName = Name<NameKind::program>;
using ShaderName = Name<NameKind::shader>;
using VertexArrayName = Name<NameKind::vertexArray>;
using FramebufferName = Name<NameKind::framebuffer>;

// How a pixel format is stored and transferred in GL.
struct Format {
    unsigned internalFormat = 0;
    unsigned transferFormat = 0; // for uploads and reads (GL_RGBA, GL_BGRA, GL_RED, ...)
    unsigned transferType = 0;   // GL_UNSIGNED_BYTE, GL_HALF_FLOAT, ...
    unsigned imageFormat = 0;    // for image load/store, 0 when it cannot be bound as an image
};
Format format(PixelFormat pixelFormat);

// The EGL display and GL 4.5 core context of the process, made on and current on the main thread
// (the process's first thread, whose loop is the process's main loop), whichever thread asks for
// it first. One per process by nature, it is the one place the GPU layer names that loop, to hand
// work to its thread.
class Context {
public:
    // The context, made on first call; null when no GL 4.5 context can be had (then never
    // retried). A first call from another thread has the main thread make it and waits for that
    // (the main loop must run meanwhile, as for perform()).
    static Context* shared();
    // The context if it has been made; never makes it nor waits. Any thread.
    static Context* existing();

    bool isCurrentThread() const;
    // Runs `work` on the GL thread and waits for it (directly when already there). Off the GL
    // thread the main loop must run meanwhile: never call it from work the main thread waits on.
    void perform(const std::function<void()>& work);
    // Runs `work` on the GL thread soon (directly when already there).
    void post(std::function<void()> work);
    // Runs `work` at the next turn of the GL thread's loop, from any thread.
    void async(std::function<void()> work);
    // The GL thread's loop.
    MainLoop& loop() const;

    const std::string& renderer() const { return mRenderer; }
    // Whether the renderer is a CPU rasteriser (llvmpipe, softpipe, Mesa's software rasteriser).
    bool isSoftware() const;
    // The thread that waits for this context's work and reads its frames back, with a context
    // sharing this one's objects: started on first call; null when none can be had (then never
    // retried until endThreads()). GL thread.
    //
    // On a CPU rasteriser the thread that issues a frame's draws does their vertex work and
    // binning itself, and reading a frame back through this context first waits for everything
    // queued here. Waited for and read there instead, a frame's readback no longer keeps the GL
    // thread from recording the next frame while the rasteriser's threads shade this one. The GL
    // thread holds back the next frame's submission until the reads queued there are done
    // (waitUntilIdle): submitted first, the next frame would be shaded before that read got its
    // turn.
    ContextThread* completionThread();
    // The thread that compiles and links shader programs in the background (see
    // PipelineCompilation), with a context of its own sharing this one's objects: started on
    // first call; null when none can be had (then never retried). GL thread. Nothing waits for
    // its work: what it makes comes back through this context's loop.
    ContextThread* shaderThread();
    // Ends the completion and shader threads (ContextThread::stop): work not begun is dropped,
    // work under way is waited for, and their contexts go. A later call of completionThread()
    // or shaderThread() starts a new one. GL thread.
    void endThreads();
    int maxSamples() const { return mMaxSamples; }
    // The sample counts multisample colour targets can have.
    const std::vector<int>& sampleCounts() const { return mSampleCounts; }
    bool hasAstc() const { return mHasAstc; }
    float maxAnisotropy() const { return mMaxAnisotropy; }
    // Made once; bound wherever a pass reads nothing from a slot.
    unsigned emptyVertexArray() const { return mEmptyVertexArray; }

    // Asks for the context to be made on this X display (an Xlib Display*, open for the rest of
    // the process) rather than the surfaceless platform, so frames can go to its windows
    // directly; null withdraws the request. False when the context has been made already.
    static bool useX11Display(void* display);
    // The same for a Wayland connection (a wl_display*, open for the rest of the process once
    // the context is made on it), whose surfaces then take frames through wl_egl_window.
    static bool useWaylandDisplay(void* display);
    // What the context's EGL display lives on.
    enum class Platform { surfaceless, x11, wayland };
    // Whether the context lives on an X display or a Wayland connection, and its EGL display
    // and context (EGLDisplay, EGLContext).
    bool isOnX11() const;
    bool isOnWayland() const;
    // The Xlib Display* or wl_display* the context lives on (null on the surfaceless platform).
    void* nativeDisplay() const;
    void* eglDisplay() const;
    void* eglContext() const;

    struct Impl;
    explicit Context(std::unique_ptr<Impl> impl);
    ~Context();

private:
    std::unique_ptr<Impl> mImpl;
    std::string mRenderer;
    int mMaxSamples = 1;
    std::vector<int> mSampleCounts;
    bool mHasAstc = false;
    float mMaxAnisotropy = 1;
    unsigned mEmptyVertexArray = 0;
    // Whether the threads have been started (or found impossible); GL thread only.
    bool mCompletionTried = false;
    ContextThread* mCompletionThread = nullptr;
    bool mShadersTried = false;
    ContextThread* mShaderThread = nullptr;
    // Threads ended by endThreads(), kept for the process's life.
    std::vector<ContextThread*> mEndedThreads;
};

} // namespace tessaly::platform::gl
