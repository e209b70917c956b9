#include "Platform/Gpu/PipelineCompilation.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/ContextThread.hpp"
#include "Platform/Gpu/GlContext.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace tessaly::platform {
namespace {

// The compilation collecting on this thread.
thread_local PipelineCompilation* tCollecting = nullptr;

class Collecting {
public:
    explicit Collecting(PipelineCompilation* compilation) : mPrevious(tCollecting) {
        tCollecting = compilation;
    }
    ~Collecting() { tCollecting = mPrevious; }
    Collecting(const Collecting&) = delete;
    Collecting& operator=(const Collecting&) = delete;

private:
    PipelineCompilation* mPrevious;
};

// The tests' hook, under its lock.
struct Hook {
    std::mutex lock;
    std::function<void()> hook;
};
Hook& testHook() {
    static Hook hook;
    return hook;
}

std::function<void()> shaderThreadHook() {
    auto& hook = testHook();
    std::lock_guard lock(hook.lock);
    return hook.hook;
}

// Whether pipelines can compile in the background: on the GL thread of a loop with a real clock,
// with a shader thread. Under a manual clock a test turns the loop by hand, and a program that
// arrived on its own time would make its frames depend on the machine's speed.
bool compilesInBackground() {
    auto* context = gl::Context::existing();
    return context != nullptr && context->isCurrentThread() &&
           context->loop().clockKind() == MainLoop::ClockKind::real &&
           context->shaderThread() != nullptr;
}

} // namespace

std::shared_ptr<PipelineCompilation> PipelineCompilation::collect(const std::function<void()>& body) {
    auto compilation = std::make_shared<PipelineCompilation>();
    Collecting collecting(compilesInBackground() ? compilation.get() : nullptr);
    body();
    return compilation;
}

PipelineCompilation* PipelineCompilation::collecting() { return tCollecting; }

void PipelineCompilation::setShaderThreadHook(std::function<void()> hook) {
    auto& held = testHook();
    std::lock_guard lock(held.lock);
    held.hook = std::move(hook);
}

void PipelineCompilation::whenDone(std::function<void()> done) {
    if (isDone()) {
        done();
        return;
    }
    mWaiters.push_back(std::move(done));
}

void PipelineCompilation::add(std::function<void()> compile,
                              std::function<void(std::exception_ptr)> finish) {
    auto* context = gl::Context::existing();
    verify(context != nullptr && context->isCurrentThread(), "pipelines are collected on the GL thread");
    ++mPending;
    // What the job holds goes back to the GL thread with its result (moved, not copied), so the
    // compilation and the pipeline are let go there, never on the shader thread.
    context->shaderThread()->add([context, self = shared_from_this(), compile = std::move(compile),
                                  finish = std::move(finish)]() mutable {
        std::exception_ptr error;
        try {
            if (const auto hook = shaderThreadHook()) hook();
            compile();
        } catch (...) {
            // Handed to the GL thread, which keeps it as the compilation's error.
            error = std::current_exception();
        }
        context->async([self = std::move(self), finish = std::move(finish), error] {
            self->finishOne(finish, error);
        });
    });
}

std::function<void()> PipelineCompilation::hold() {
    if (isDone()) return [] {};
    ++mPending;
    return [self = shared_from_this(), released = std::make_shared<bool>(false)] {
        if (std::exchange(*released, true)) return;
        self->finishOne([](std::exception_ptr) {}, nullptr);
    };
}

void PipelineCompilation::finishOne(const std::function<void(std::exception_ptr)>& finish,
                                    std::exception_ptr error) {
    const bool wasDone = isDone();
    finish(error);
    --mPending;
    if (error && !mError) mError = error;
    if (wasDone || !isDone()) return;
    auto waiters = std::move(mWaiters);
    mWaiters.clear();
    for (auto& waiter : waiters)
        waiter();
}

} // namespace tessaly::platform
