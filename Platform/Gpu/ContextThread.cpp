#include "Platform/Gpu/ContextThread.hpp"

#include "Platform/Gpu/GlContext.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <pthread.h>

namespace tessaly::platform::gl {

ContextThread* ContextThread::start(Context& context, const char* name) {
    auto display = static_cast<EGLDisplay>(context.eglDisplay());
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext shared = eglCreateContext(display, EGL_NO_CONFIG_KHR, static_cast<EGLContext>(context.eglContext()),
                                         attributes);
    if (shared == EGL_NO_CONTEXT) return nullptr;
    // Kept for the process's life: its thread waits for work until exit.
    auto* thread = new ContextThread(display, shared, name);
    std::unique_lock lock(thread->mMutex);
    thread->mChanged.wait(lock, [&] { return thread->mStarted; });
    // A thread whose context would not become current has ended; the object stays, unused.
    return thread->mUsable ? thread : nullptr;
}

ContextThread::ContextThread(void* display, void* context, const char* name)
    : mDisplay(display), mContext(context), mName(name), mThread([this] { run(); }) {}

void ContextThread::add(std::function<void()> work) {
    {
        std::lock_guard lock(mMutex);
        if (mStopping) return; // `work` goes as this returns, on the calling thread
        mWork.push_back(std::move(work));
    }
    mChanged.notify_all();
}

void ContextThread::stop(bool dropQueued) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mMutex);
        if (mStopping) return;
        mStopping = true;
        if (dropQueued) dropped.swap(mWork);
    }
    mChanged.notify_all();
    // What the jobs hold (pipelines, command buffers) goes here, on the GL thread, where their
    // GL objects can be deleted.
    dropped.clear();
    if (mThread.joinable()) mThread.join();
    eglDestroyContext(static_cast<EGLDisplay>(mDisplay), static_cast<EGLContext>(mContext));
    // Anyone waiting for the work to be over (waitUntilIdle) finds it so.
    mChanged.notify_all();
}

void ContextThread::waitUntilIdle() {
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [&] { return mWork.empty() && !mBusy; });
}

void ContextThread::run() {
    pthread_setname_np(pthread_self(), mName);
    const bool current = eglMakeCurrent(static_cast<EGLDisplay>(mDisplay), EGL_NO_SURFACE,
                                        EGL_NO_SURFACE, static_cast<EGLContext>(mContext));
    if (current) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    {
        std::lock_guard lock(mMutex);
        mStarted = true;
        mUsable = current;
    }
    mChanged.notify_all();
    if (!current) return;
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mMutex);
            mChanged.wait(lock, [&] { return mStopping || !mWork.empty(); });
            if (mWork.empty()) break; // stopping, and nothing is left to do
            work = std::move(mWork.front());
            mWork.pop_front();
            mBusy = true;
        }
        work();
        work = nullptr;
        {
            std::lock_guard lock(mMutex);
            mBusy = false;
        }
        mChanged.notify_all();
    }
    // The driver's per-thread state goes with the context, before the process's exit tears
    // the driver down.
    eglMakeCurrent(static_cast<EGLDisplay>(mDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
}

} // namespace tessaly::platform::gl
