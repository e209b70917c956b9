#include "Platform/Gpu/CommandBuffer.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/BlitCommandEncoder.hpp"
#include "Platform/Gpu/CommandExecutor.hpp"
#include "Platform/Gpu/ContextThread.hpp"
#include "Platform/Gpu/ComputeCommandEncoder.hpp"
#include "Platform/Gpu/Drawable.hpp"
#include "Platform/Gpu/GpuObjects.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace tessaly::platform {
namespace {

// Inline bytes start on boundaries that uniform and storage blocks accept.
constexpr std::size_t kInlineAlignment = 256;

// Runs the recorded work on the GL thread and fences it.
void execute(CommandBuffer::Impl& impl) {
    impl.executed = true;
    if (!impl.inlineBytes.empty()) {
        GLuint name = 0;
        glCreateBuffers(1, &name);
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(impl.inlineBytes.size()),
                             impl.inlineBytes.data(), 0);
        impl.inlineBuffer = gl::BufferName(name);
    }
    {
        CommandExecutor executor(impl);
        for (auto& command : impl.commands)
            command(executor);
    }
    // What draws wrote to buffers and images is visible through their mappings once the fence
    // passes (kernels' writes are, as each dispatch is followed by a barrier of its own). Only
    // where a pipeline could write them: on a CPU rasteriser a barrier waits for every queued
    // draw, which would keep this thread from going on while the frame renders.
    if (impl.drawsWroteMemory) glMemoryBarrier(GL_ALL_BARRIER_BITS);
    // The draws are recorded (on a CPU rasteriser, their vertex work and binning are done): the
    // frames before are read back before these are handed to the rasteriser, or their reads
    // would wait for these to be shaded.
    if (impl.completesOffThread) impl.completesOffThread->waitUntilIdle();
    impl.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
}

// Waits for the GPU, then gives the surfaces written their pixels. The GL thread, or the
// completion thread for a buffer that completes there; runs once.
void awaitGpu(CommandBuffer::Impl& impl) {
    if (impl.fence != nullptr) {
        auto fence = static_cast<GLsync>(impl.fence);
        while (glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000) ==
               GL_TIMEOUT_EXPIRED) {
        }
        glDeleteSync(fence);
        impl.fence = nullptr;
    }
    // One copy per texture, of every place the buffer wrote it.
    std::vector<CommandBuffer::Impl::SurfaceWrite> writes;
    for (auto& write : impl.surfaceWrites) {
        const auto same = std::find_if(writes.begin(), writes.end(), [&](const auto& other) {
            return other.texture == write.texture;
        });
        if (same == writes.end())
            writes.push_back(std::move(write));
        else if (!same->places || !write.places)
            same->places.reset();
        else
            same->places->insert(same->places->end(), write.places->begin(), write.places->end());
    }
    impl.surfaceWrites.clear();
    const auto when = impl.completesOffThread ? SurfaceCopyTime::now : SurfaceCopyTime::whenAsked;
    for (auto& write : writes)
        finishSurfaceWrite(write.texture, when, write.places);
}

// Does what completion brings once the GPU is done: surfaces get their pixels, drawables are
// shown, the recorded work and the resources it held are let go. GL thread; runs once.
void complete(CommandBuffer::Impl& impl) {
    if (impl.status == CommandBuffer::Status::completed) return;
    if (impl.completesOffThread) {
        std::unique_lock lock(impl.mutex);
        impl.completed.wait(lock, [&] { return impl.gpuDone; });
    } else {
        awaitGpu(impl);
    }
    for (auto& [drawable, damage] : impl.drawables)
        drawable->present(std::move(damage));
    impl.drawables.clear();
    impl.commands.clear();
    impl.inlineBuffer.reset();
    {
        std::lock_guard lock(impl.mutex);
        impl.status = CommandBuffer::Status::completed;
    }
    impl.completed.notify_all();
}

// Completes a buffer and runs its handlers, once. GL thread.
void finish(const std::shared_ptr<CommandBuffer>& buffer) {
    auto& impl = buffer->impl();
    complete(impl);
    if (impl.handlersRan) return;
    impl.handlersRan = true;
    auto handlers = std::move(impl.handlers);
    for (auto& handler : handlers)
        handler(*buffer);
}

// The completion thread buffers committed now are waited for on, if any: on a CPU rasteriser,
// where that lets the GL thread record the next frame while this one is shaded, and only on a
// loop with a real clock (where tests advance the clock by hand, one turn completes what was
// committed before it).
gl::ContextThread* completionThreadOf(gl::Context& context) {
    if (!context.isSoftware() || context.loop().clockKind() != MainLoop::ClockKind::real) return nullptr;
    return context.completionThread();
}

// Hands an executed buffer to the completion thread, which waits for it, gives its surfaces
// their pixels, then has the GL thread complete the rest. Buffers are taken in the order they
// were committed, so they still complete in that order. GL thread.
void completeOffThread(std::shared_ptr<CommandBuffer> buffer) {
    auto* thread = buffer->impl().completesOffThread;
    thread->add([buffer = std::move(buffer)]() mutable {
        auto& impl = buffer->impl();
        awaitGpu(impl);
        // The buffer and what it holds are let go on the GL thread. Handed over before the
        // GL thread can see the GPU done: a waiter that goes on (to end the process, say) finds
        // this thread through with its loop; nor is the buffer touched once the lock is left.
        gl::Context::shared()->async([buffer = std::move(buffer)] { finish(buffer); });
        std::lock_guard lock(impl.mutex);
        impl.gpuDone = true;
        impl.completed.notify_all();
    });
}

} // namespace

std::size_t CommandBuffer::Impl::appendInlineBytes(std::span<const std::byte> bytes) {
    const auto offset =
        (inlineBytes.size() + kInlineAlignment - 1) / kInlineAlignment * kInlineAlignment;
    inlineBytes.resize(offset + bytes.size());
    std::memcpy(inlineBytes.data() + offset, bytes.data(), bytes.size());
    return offset;
}

CommandBuffer::CommandBuffer(std::shared_ptr<GpuDevice> device) : mImpl(std::make_unique<Impl>()) {
    mImpl->device = std::move(device);
}

CommandBuffer::~CommandBuffer() {
    // A fence left by a buffer that was committed but never waited for or completed.
    if (mImpl->fence != nullptr) {
        auto* fence = mImpl->fence;
        gl::Context::shared()->post([fence] { glDeleteSync(static_cast<GLsync>(fence)); });
    }
}

const std::shared_ptr<GpuDevice>& CommandBuffer::device() const {
    return mImpl->device;
}

std::shared_ptr<RenderCommandEncoder>
CommandBuffer::makeRenderCommandEncoder(const RenderPassDescriptor& descriptor) {
    verify(mImpl->status == Status::notEnqueued, "encoding into an uncommitted command buffer");
    verify(!mImpl->encoderOpen, "one encoder at a time");
    int width = 0, height = 0, samples = 0;
    auto fits = [&](const std::shared_ptr<Texture>& texture, int level) {
        const int w = std::max(1, texture->width() >> level);
        const int h = std::max(1, texture->height() >> level);
        if (samples == 0) {
            width = w;
            height = h;
            samples = texture->sampleCount();
            return true;
        }
        return w == width && h == height && texture->sampleCount() == samples;
    };
    for (const auto& attachment : descriptor.colorAttachments) {
        if (!attachment.texture) continue;
        if (attachment.level < 0 || attachment.level >= attachment.texture->mipmapLevelCount() ||
            pixelFormatInfo(attachment.texture->pixelFormat()).isCompressed ||
            !fits(attachment.texture, attachment.level))
            return nullptr;
    }
    if (descriptor.depthAttachment.texture &&
        (!pixelFormatInfo(descriptor.depthAttachment.texture->pixelFormat()).isDepth ||
         !fits(descriptor.depthAttachment.texture, 0)))
        return nullptr;
    if (samples == 0) return nullptr;
    mImpl->encoderOpen = true;
    mImpl->record(
        [descriptor](CommandExecutor& executor) { executor.beginRenderPass(descriptor); });
    return std::make_shared<RenderCommandEncoder>(shared_from_this(), width, height);
}

std::shared_ptr<ComputeCommandEncoder> CommandBuffer::makeComputeCommandEncoder() {
    verify(mImpl->status == Status::notEnqueued, "encoding into an uncommitted command buffer");
    verify(!mImpl->encoderOpen, "one encoder at a time");
    mImpl->encoderOpen = true;
    mImpl->record([](CommandExecutor& executor) { executor.beginComputePass(); });
    return std::make_shared<ComputeCommandEncoder>(shared_from_this());
}

std::shared_ptr<BlitCommandEncoder> CommandBuffer::makeBlitCommandEncoder() {
    verify(mImpl->status == Status::notEnqueued, "encoding into an uncommitted command buffer");
    verify(!mImpl->encoderOpen, "one encoder at a time");
    mImpl->encoderOpen = true;
    return std::make_shared<BlitCommandEncoder>(shared_from_this());
}

void CommandBuffer::present(const std::shared_ptr<Drawable>& drawable,
                            std::optional<std::vector<PixelRect>> damage) {
    verify(mImpl->status == Status::notEnqueued, "present before commit");
    if (drawable) mImpl->drawables.emplace_back(drawable, std::move(damage));
}

void CommandBuffer::addCompletedHandler(std::function<void(CommandBuffer&)> handler) {
    verify(mImpl->status != Status::completed || !mImpl->handlersRan,
           "completion handlers are added before completion");
    mImpl->handlers.push_back(std::move(handler));
}

void CommandBuffer::commit() {
    verify(mImpl->status == Status::notEnqueued, "a command buffer is committed once");
    verify(!mImpl->encoderOpen, "every encoder is ended before commit");
    mImpl->status = Status::committed;
    auto self = shared_from_this();
    gl::Context::shared()->post([self] {
        auto& impl = self->impl();
        if (impl.status != Status::completed && !impl.executed) {
            impl.completesOffThread = completionThreadOf(*gl::Context::shared());
            execute(impl);
            if (impl.completesOffThread) {
                completeOffThread(self);
                return;
            }
        }
        gl::Context::shared()->async([self] { finish(self); });
    });
}

void CommandBuffer::waitUntilCompleted() {
    verify(mImpl->status != Status::notEnqueued, "waitUntilCompleted after commit");
    auto* context = gl::Context::shared();
    if (context->isCurrentThread()) {
        // Committed from another thread and not yet run: run it now, in place.
        if (mImpl->status != Status::completed && !mImpl->executed) execute(*mImpl);
        complete(*mImpl);
        return;
    }
    std::unique_lock lock(mImpl->mutex);
    mImpl->completed.wait(lock, [&] { return mImpl->status == Status::completed; });
}

CommandBuffer::Status CommandBuffer::status() const {
    return mImpl->status;
}

} // namespace tessaly::platform
