/*
 * Turns calls on a compute encoder into closures that the command buffer records and a
 * CommandExecutor later runs, so arguments are checked here, at encoding time, while bindings take
 * effect only when the closures run. Setters and dispatches end in Impl::record, which refuses
 * work once the encoder has ended. A pipeline must be set before a dispatch, and endEncoding
 * closes the pass, called from the destructor if the caller has not done so.
 */
#include "Platform/Gpu/ComputeCommandEncoder.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/CommandExecutor.hpp"
#include "Platform/Gpu/GpuObjects.hpp"

namespace tessaly::platform {
namespace {
constexpr std::size_t kMaximumInlineBytes = 4096;
constexpr int kKernelStage = 0;
} // namespace

struct ComputeCommandEncoder::Impl {
    std::shared_ptr<CommandBuffer> commandBuffer;
    // A copy for the checks made while encoding; the executor gets the pipeline through the
    // recorded closure.
    std::shared_ptr<ComputePipelineState> pipeline;
    bool ended = false;

    void record(std::function<void(CommandExecutor&)> command) {
        verify(!ended, "encoding into an ended encoder");
        commandBuffer->impl().record(std::move(command));
    }
};

ComputeCommandEncoder::ComputeCommandEncoder(std::shared_ptr<CommandBuffer> commandBuffer)
    : mImpl(std::make_unique<Impl>()) {
    mImpl->commandBuffer = std::move(commandBuffer);
}

ComputeCommandEncoder::~ComputeCommandEncoder() {
    if (!mImpl->ended) endEncoding();
}

void ComputeCommandEncoder::setComputePipelineState(
    const std::shared_ptr<ComputePipelineState>& pipeline) {
    verify(pipeline != nullptr, "a compute pipeline to set");
    verify(pipeline->isReady(), "a pipeline is set once its compilation is done");
    mImpl->pipeline = pipeline;
    mImpl->record(
        [pipeline](CommandExecutor& executor) { executor.setComputePipeline(pipeline.get()); });
}

void ComputeCommandEncoder::setBuffer(const std::shared_ptr<GpuBuffer>& buffer, std::size_t offset,
                                      int index) {
    verify(index >= 0 && index < kBufferSlots, "buffer index 0...31");
    // A null buffer passes with any offset; otherwise the offset must lie below the length: for
    // 256 bytes, 255 passes and 256 fails.
    verify(!buffer || offset < buffer->length(), "buffer offset inside the buffer");
    // The closure holds the shared pointer, so the buffer lives at least as long as the recorded
    // command; the executor itself gets only a raw pointer.
    mImpl->record([buffer, offset, index](CommandExecutor& executor) {
        executor.setBuffer(kKernelStage, index, buffer.get(), offset);
    });
}

void ComputeCommandEncoder::setBytes(std::span<const std::byte> bytes, int index) {
    verify(index >= 0 && index < kBufferSlots, "buffer index 0...31");
    verify(!bytes.empty() && bytes.size() <= kMaximumInlineBytes, "1 to 4096 inline bytes");
    // Only the offset and length go into the closure, not the span, whose memory may be gone by
    // the time the closure runs.
    const auto offset = mImpl->commandBuffer->impl().appendInlineBytes(bytes);
    const auto length = bytes.size();
    mImpl->record([offset, length, index](CommandExecutor& executor) {
        executor.setInlineBytes(kKernelStage, index, offset, length);
    });
}

void ComputeCommandEncoder::setTexture(const std::shared_ptr<Texture>& texture, int index) {
    verify(index >= 0 && index < kTextureSlots, "texture index 0...15");
    mImpl->record([texture, index](CommandExecutor& executor) {
        executor.setTexture(kKernelStage, index, texture);
    });
}

void ComputeCommandEncoder::setSamplerState(const std::shared_ptr<SamplerState>& sampler,
                                            int index) {
    verify(index >= 0 && index < kSamplerSlots, "sampler index 0...14");
    mImpl->record([sampler, index](CommandExecutor& executor) {
        executor.setSampler(kKernelStage, index, sampler.get());
    });
}

void ComputeCommandEncoder::dispatchThreadgroups(GpuGrid threadgroups,
                                                 GpuGrid threadsPerThreadgroup) {
    verify(mImpl->pipeline != nullptr, "a compute pipeline is set before dispatching");
    verify(threadsPerThreadgroup == mImpl->pipeline->threadgroupSize(),
           "dispatches use the kernel's declared work group size");
    mImpl->record([threadgroups](CommandExecutor& executor) { executor.dispatch(threadgroups); });
}

void ComputeCommandEncoder::dispatchThreads(GpuGrid threads, GpuGrid threadsPerThreadgroup) {
    // Rounds up: 100 threads in groups of 8 give (100 + 7) / 8 = 13 groups, so 104 threads run; 0
    // threads give 0 groups.
    auto groups = [](int count, int size) { return (count + size - 1) / size; };
    dispatchThreadgroups({groups(threads.width, threadsPerThreadgroup.width),
                          groups(threads.height, threadsPerThreadgroup.height),
                          groups(threads.depth, threadsPerThreadgroup.depth)},
                         threadsPerThreadgroup);
}

void ComputeCommandEncoder::endEncoding() {
    verify(!mImpl->ended, "an encoder is ended once");
    // Recorded before the flag is set, because record refuses an ended encoder.
    mImpl->record([](CommandExecutor& executor) { executor.endComputePass(); });
    mImpl->ended = true;
    mImpl->commandBuffer->impl().encoderOpen = false;
}

} // namespace tessaly::platform
