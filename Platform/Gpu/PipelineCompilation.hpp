#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace tessaly::platform {

// The render and compute pipelines some code makes (a renderer's construction, say), compiled and
// linked on a thread of the GPU layer's own instead of the GL thread, so the GL thread (the main
// thread) goes on turning its loop meanwhile.
//
// collect() runs the code; every pipeline GpuDevice makes during it, on that thread, is handed
// out at once with its program still compiling, and must not be set on an encoder before the
// compilation is done (the encoders check). Failures found before compiling (a missing function,
// a sample count the device lacks) are still thrown by the maker; a stage that does not compile
// or link becomes the compilation's error (the GpuError the maker would have thrown).
//
// Where the GL thread's loop runs on a manual clock (tests advance its time by hand) or no second
// context can be had, the pipelines compile in place, as outside a compilation, and the
// compilation is done as soon as collect() returns. Held by std::shared_ptr; GL thread only.
class PipelineCompilation : public std::enable_shared_from_this<PipelineCompilation> {
public:
    // Runs `body` on the calling thread (the GL thread) and collects the pipelines it makes.
    // What `body` throws is thrown on; pipelines it made before are still compiled, and let go.
    [[nodiscard]] static std::shared_ptr<PipelineCompilation>
    collect(const std::function<void()>& body);

    // Every pipeline collected has its program, or one of them failed.
    bool isDone() const { return mError != nullptr || mPending == 0; }
    // The first failure (a GpuError), or null.
    const std::exception_ptr& error() const { return mError; }
    // Calls `done` once the compilation is done: now when it is, else on the GL thread's loop.
    void whenDone(std::function<void()> done);

    // For the GPU layer's pipeline makers: the compilation collecting on the calling thread now,
    // or null (then they compile in place).
    static PipelineCompilation* collecting();
    // For the GPU layer's pipeline makers: runs `compile` on the shader thread, then `finish`
    // on the GL thread's loop with what `compile` threw (null when it did not throw).
    void add(std::function<void()> compile, std::function<void(std::exception_ptr)> finish);
    // Keeps the compilation from being done until the function answered is called, on the GL
    // thread, for other work its maker wants over before the pipelines are used (calls after
    // the first do nothing). On a compilation that is done already it holds nothing.
    [[nodiscard]] std::function<void()> hold();

    // For tests: `hook` runs on the shader thread before each pipeline it compiles (null: none).
    // Any thread.
    static void setShaderThreadHook(std::function<void()> hook);

    PipelineCompilation() = default;
    PipelineCompilation(const PipelineCompilation&) = delete;
    PipelineCompilation& operator=(const PipelineCompilation&) = delete;

private:
    void finishOne(const std::function<void(std::exception_ptr)>& finish, std::exception_ptr error);

    int mPending = 0;
    std::exception_ptr mError;
    std::vector<std::function<void()>> mWaiters;
};

} // namespace tessaly::platform
