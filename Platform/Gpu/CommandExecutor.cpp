/*
 * Turns the commands recorded in one command buffer into OpenGL calls on the GL thread. The set
 * methods either change GL state at once or, for buffers, textures and samplers, fill per-stage
 * tables that a draw or dispatch binds just before it runs. Setters and draws belong between the
 * begin and end of a pass, and a pipeline must be set before drawing or dispatching. Along the way
 * it gathers which surface-backed textures were written, and where, into the command buffer, whose
 * completion step uses that list once the GPU is done.
 */
#include "Platform/Gpu/CommandExecutor.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/GpuObjects.hpp"

#include <epoxy/gl.h>

namespace tessaly::platform {
namespace {

// The switches in these mapping helpers have no default case, which lets a compiler warn when an
// enumerator is added without a mapping. The return after the switch serves values outside the
// enumeration.
GLenum glPrimitive(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::point:
        return GL_POINTS;
    case PrimitiveType::line:
        return GL_LINES;
    case PrimitiveType::lineStrip:
        return GL_LINE_STRIP;
    case PrimitiveType::triangle:
        return GL_TRIANGLES;
    case PrimitiveType::triangleStrip:
        return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

GLenum glCompare(CompareFunction function) {
    switch (function) {
    case CompareFunction::never:
        return GL_NEVER;
    case CompareFunction::less:
        return GL_LESS;
    case CompareFunction::equal:
        return GL_EQUAL;
    case CompareFunction::lessEqual:
        return GL_LEQUAL;
    case CompareFunction::greater:
        return GL_GREATER;
    case CompareFunction::notEqual:
        return GL_NOTEQUAL;
    case CompareFunction::greaterEqual:
        return GL_GEQUAL;
    case CompareFunction::always:
        return GL_ALWAYS;
    }
    // An unknown comparison lets the fragment pass, the same function a render pass starts with.
    return GL_ALWAYS;
}

GLenum glBlendFactor(BlendFactor factor) {
    switch (factor) {
    case BlendFactor::zero:
        return GL_ZERO;
    case BlendFactor::one:
        return GL_ONE;
    case BlendFactor::sourceColor:
        return GL_SRC_COLOR;
    case BlendFactor::oneMinusSourceColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::sourceAlpha:
        return GL_SRC_ALPHA;
    case BlendFactor::oneMinusSourceAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::destinationColor:
        return GL_DST_COLOR;
    case BlendFactor::oneMinusDestinationColor:
        return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::destinationAlpha:
        return GL_DST_ALPHA;
    case BlendFactor::oneMinusDestinationAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::sourceAlphaSaturated:
        return GL_SRC_ALPHA_SATURATE;
    }
    // An unknown factor leaves its term of the blend unscaled.
    return GL_ONE;
}

GLenum glBlendOperation(BlendOperation operation) {
    switch (operation) {
    case BlendOperation::add:
        return GL_FUNC_ADD;
    case BlendOperation::subtract:
        return GL_FUNC_SUBTRACT;
    case BlendOperation::reverseSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::min:
        return GL_MIN;
    case BlendOperation::max:
        return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// Only the two resolving actions copy an attachment into its resolve texture. endRenderPass asks
// this separately from keeps, since storeAndMultisampleResolve answers yes to both.
bool resolves(StoreAction action) {
    return action == StoreAction::multisampleResolve ||
           action == StoreAction::storeAndMultisampleResolve;
}

// Tells whether the attachment's own texels count as written after the pass. A plain
// multisampleResolve is not included: there only the resolve texture is reported.
bool keeps(StoreAction action) {
    return action == StoreAction::store || action == StoreAction::storeAndMultisampleResolve;
}

// What a draw may write: the scissor's rectangle, or (none) the whole target.
std::optional<PixelRect> placeOf(const std::optional<ScissorRect>& scissor) {
    // The rectangle is an upper bound: the draw may touch fewer pixels inside it, never more.
    if (!scissor) return std::nullopt;
    return PixelRect{scissor->x, scissor->y, scissor->width, scissor->height};
}

} // namespace

// Keeps a reference, so the command buffer must outlive the executor. execute() builds one
// executor per buffer and destroys it before placing the fence.
CommandExecutor::CommandExecutor(CommandBuffer::Impl& buffer) : mBuffer(buffer) {}

// A framebuffer is left here only when a render pass was begun and not ended, as endRenderPass
// sets the name back to 0. Needs the GL thread, like every other call here.
CommandExecutor::~CommandExecutor() {
    if (mFramebuffer != 0) glDeleteFramebuffers(1, &mFramebuffer);
}

// Empties the tables at both ends of each pass, so nothing set in one pass reaches the next. GL's
// own bindings are not touched; clearing the pipelines makes a draw or dispatch without a newly
// set pipeline fail its check.
void CommandExecutor::resetStageBindings() {
    mBuffers = {};
    mTextures = {};
    mSamplers = {};
    mRenderPipeline = nullptr;
    mComputePipeline = nullptr;
}

// Queues a texture for finishSurfaceWrite, which awaitGpu calls after the fence. Textures without
// a surface are ignored. No places means the whole texture; an engaged but empty list means
// nothing was drawn. The same texture may be queued many times, since awaitGpu merges the entries
// and lets a whole-texture entry win over lists.
void CommandExecutor::noteWritten(const std::shared_ptr<Texture>& texture,
                                  std::optional<std::vector<PixelRect>> places) {
    if (texture && texture->impl().surface)
        mBuffer.surfaceWrites.push_back({texture, std::move(places)});
}

// Adds a place to the attachments from first to last, both included. Once an attachment stands for
// the whole target (no list), it stays so for the rest of the pass.
void CommandExecutor::noteDrawn(std::optional<PixelRect> place, int first, int last) {
    for (int i = first; i <= last; ++i) {
        auto& places = mDrawnPlaces[i];
        if (!places) continue;
        if (!place)
            places.reset();
        else if (places->empty() || places->back() != *place)
            places->push_back(*place);
    }
}

// Builds a framebuffer for the pass, puts GL into a known starting state and then does the clears.
// CommandBuffer has already refused targets of unequal size or sample count, so any attachment can
// supply the pass size.
void CommandExecutor::beginRenderPass(const RenderPassDescriptor& pass) {
    resetStageBindings();
    // The copy gives endRenderPass the store actions and resolve targets, and holds the textures
    // until then.
    mPass = pass;
    glCreateFramebuffers(1, &mFramebuffer);
    std::array<GLenum, kMaxColorAttachments> drawBuffers{};
    int drawBufferCount = 0;
    for (int i = 0; i < kMaxColorAttachments; ++i) {
        const auto& attachment = pass.colorAttachments[i];
        drawBuffers[i] = GL_NONE;
        if (!attachment.texture) continue;
        auto& texture = *attachment.texture;
        // Only a load needs the surface's current pixels brought in first.
        if (attachment.loadAction == LoadAction::load) syncTextureFromSurface(texture);
        // A loaded attachment keeps its texels wherever the pass does not draw.
        mDrawnPlaces[i].reset();
        // An empty list is the starting point for collecting rectangles. They are collected for
        // level 0 only; a pass on a smaller level, or one that does not load, reports the whole
        // texture.
        if (attachment.loadAction == LoadAction::load && attachment.level == 0)
            mDrawnPlaces[i].emplace();
        glNamedFramebufferTexture(mFramebuffer, GL_COLOR_ATTACHMENT0 + i, texture.impl().name.id(),
                                  attachment.level);
        drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
        // Ends as the highest used index plus one, with gaps left at GL_NONE. Attachments 0 and 2
        // give a count of 3 and the list colour 0, none, colour 2, so shader output i still
        // reaches attachment i.
        drawBufferCount = i + 1;
        // A level's size halves each time but stays at least 1: a width of 5 at level 3 shifts
        // down to 0 and becomes 1.
        mPassWidth = std::max(1, texture.width() >> attachment.level);
        mPassHeight = std::max(1, texture.height() >> attachment.level);
    }
    if (pass.depthAttachment.texture) {
        glNamedFramebufferTexture(mFramebuffer, GL_DEPTH_ATTACHMENT,
                                  pass.depthAttachment.texture->impl().name.id(), 0);
        // With no colour target, the depth texture alone decides the pass size.
        if (drawBufferCount == 0) {
            mPassWidth = pass.depthAttachment.texture->width();
            mPassHeight = pass.depthAttachment.texture->height();
        }
    }
    if (drawBufferCount > 0)
        glNamedFramebufferDrawBuffers(mFramebuffer, drawBufferCount, drawBuffers.data());
    else
        glNamedFramebufferDrawBuffer(mFramebuffer, GL_NONE);
    verify(glCheckNamedFramebufferStatus(mFramebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE,
           "render pass targets form a complete framebuffer");

    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    // Has to come before the clears below, which obey the scissor test and would otherwise be cut
    // to the last pass's rectangle.
    glDisable(GL_SCISSOR_TEST);
    // Forgotten together with the GL state, so that draws before the next setScissorRect are noted
    // as reaching the whole target.
    mScissor.reset();
    glViewport(0, 0, mPassWidth, mPassHeight);
    glDepthRange(0, 1);
    // Stays enabled throughout the pass because GL writes depth only while the test is on. Passing
    // always, with depth writes off at the end of this method, has the effect of no depth test
    // until setDepthStencil is called.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glUseProgram(0);
    glBindVertexArray(gl::Context::shared()->emptyVertexArray());

    for (int i = 0; i < kMaxColorAttachments; ++i) {
        const auto& attachment = pass.colorAttachments[i];
        if (!attachment.texture || attachment.loadAction != LoadAction::clear) continue;
        // Clears obey the colour mask, and an earlier pipeline may have left channels masked off.
        glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const GLfloat colour[4] = {static_cast<GLfloat>(attachment.clearColor.red),
                                   static_cast<GLfloat>(attachment.clearColor.green),
                                   static_cast<GLfloat>(attachment.clearColor.blue),
                                   static_cast<GLfloat>(attachment.clearColor.alpha)};
        glClearNamedFramebufferfv(mFramebuffer, GL_COLOR, i, colour);
    }
    if (pass.depthAttachment.texture && pass.depthAttachment.loadAction == LoadAction::clear) {
        // The depth clear obeys the depth mask, which the previous pass may have left off.
        glDepthMask(GL_TRUE);
        const GLfloat depth = static_cast<GLfloat>(pass.depthAttachment.clearDepth);
        glClearNamedFramebufferfv(mFramebuffer, GL_DEPTH, 0, &depth);
    }
    glDepthMask(GL_FALSE);
}

// Reports what the pass stored, carries out the resolves and frees the framebuffer. Resolves must
// run before that framebuffer is deleted, since they read from it.
void CommandExecutor::endRenderPass() {
    // The blits below obey the scissor test, so a rectangle left by the pass would cut the resolve
    // short.
    glDisable(GL_SCISSOR_TEST);
    for (int i = 0; i < kMaxColorAttachments; ++i) {
        const auto& attachment = mPass.colorAttachments[i];
        if (!attachment.texture) continue;
        // Passes a copy of the places gathered by noteDrawn for this attachment.
        if (keeps(attachment.storeAction)) noteWritten(attachment.texture, mDrawnPlaces[i]);
        if (!resolves(attachment.storeAction) || !attachment.resolveTexture) continue;
        GLuint resolveFramebuffer = 0;
        glCreateFramebuffers(1, &resolveFramebuffer);
        glNamedFramebufferTexture(resolveFramebuffer, GL_COLOR_ATTACHMENT0,
                                  attachment.resolveTexture->impl().name.id(),
                                  attachment.resolveLevel);
        glNamedFramebufferDrawBuffer(resolveFramebuffer, GL_COLOR_ATTACHMENT0);
        // A framebuffer has a single read buffer, so it is pointed at each attachment in turn.
        glNamedFramebufferReadBuffer(mFramebuffer, GL_COLOR_ATTACHMENT0 + i);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Source and destination rectangles are the same size, as GL requires when blitting from a
        // multisampled framebuffer; the blit itself combines the samples.
        glBlitNamedFramebuffer(mFramebuffer, resolveFramebuffer, 0, 0, mPassWidth, mPassHeight, 0,
                               0, mPassWidth, mPassHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glDeleteFramebuffers(1, &resolveFramebuffer);
        // The blit covers the full pass area, so no list of places is given.
        noteWritten(attachment.resolveTexture);
    }
    if (mPass.depthAttachment.texture && keeps(mPass.depthAttachment.storeAction))
        noteWritten(mPass.depthAttachment.texture);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &mFramebuffer);
    // Zero tells the destructor that there is nothing left to delete.
    mFramebuffer = 0;
    mPass = {};
    resetStageBindings();
}

// Sets program, vertex array, blending and colour masks together. The pointer is borrowed: the
// pipeline must stay alive until the pass ends, as draws read its bindings and layouts through it.
void CommandExecutor::setRenderPipeline(RenderPipelineState* pipeline) {
    mRenderPipeline = pipeline;
    auto& impl = pipeline->impl();
    // Never cleared here: one such pipeline is enough for execute() to issue a memory barrier
    // ahead of the fence.
    if (impl.writesMemory) mBuffer.drawsWroteMemory = true;
    glUseProgram(impl.program.id());
    glBindVertexArray(impl.vertexArray.id());
    for (int i = 0; i < kMaxColorAttachments; ++i) {
        const auto& attachment = impl.descriptor.colorAttachments[i];
        // Unused attachments keep whatever blend and mask state they had.
        if (attachment.pixelFormat == PixelFormat::invalid) continue;
        if (attachment.blendingEnabled) {
            glEnablei(GL_BLEND, i);
            glBlendFuncSeparatei(i, glBlendFactor(attachment.sourceRGBBlendFactor),
                                 glBlendFactor(attachment.destinationRGBBlendFactor),
                                 glBlendFactor(attachment.sourceAlphaBlendFactor),
                                 glBlendFactor(attachment.destinationAlphaBlendFactor));
            glBlendEquationSeparatei(i, glBlendOperation(attachment.rgbBlendOperation),
                                     glBlendOperation(attachment.alphaBlendOperation));
        } else {
            glDisablei(GL_BLEND, i);
        }
        // Bits 8, 4, 2 and 1 stand for red, green, blue and alpha. A mask of 14 (8 + 4 + 2) writes
        // colour and leaves alpha alone.
        const auto mask = static_cast<unsigned>(attachment.writeMask);
        glColorMaski(i, (mask & 8) != 0, (mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0);
    }
}

// Relies on the depth test enabled by beginRenderPass: a descriptor that always passes can still
// write depth.
void CommandExecutor::setDepthStencil(const DepthStencilDescriptor& descriptor) {
    glDepthFunc(glCompare(descriptor.depthCompareFunction));
    glDepthMask(descriptor.depthWriteEnabled ? GL_TRUE : GL_FALSE);
}

void CommandExecutor::setCullMode(CullMode mode) {
    if (mode == CullMode::none) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(mode == CullMode::front ? GL_FRONT : GL_BACK);
}

void CommandExecutor::setFrontFacingWinding(Winding winding) {
    glFrontFace(winding == Winding::clockwise ? GL_CW : GL_CCW);
}

void CommandExecutor::setViewport(const Viewport& viewport) {
    // The indexed call takes floats, so fractional origins and sizes survive.
    glViewportIndexedf(0, static_cast<GLfloat>(viewport.originX),
                       static_cast<GLfloat>(viewport.originY), static_cast<GLfloat>(viewport.width),
                       static_cast<GLfloat>(viewport.height));
    glDepthRangeIndexed(0, viewport.znear, viewport.zfar);
}

void CommandExecutor::setScissorRect(const ScissorRect& rect) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect.x, rect.y, rect.width, rect.height);
    // Remembered for two users: draws note it as the place they may write, and clearRects puts it
    // back after its own rectangles.
    mScissor = rect;
}

// Scissored clears: rows count from the top like every other pixel rectangle here, the same as
// the framebuffer's own rows (texture row 0 is the top).
void CommandExecutor::clearRects(std::span<const PixelRect> rects, ClearColor color) {
    const GLfloat colour[4] = {static_cast<GLfloat>(color.red), static_cast<GLfloat>(color.green),
                               static_cast<GLfloat>(color.blue), static_cast<GLfloat>(color.alpha)};
    // Opens all channels of attachment 0, the only one cleared here, because a pipeline's write
    // mask would otherwise hold back the clear.
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    for (const auto& rect : rects) {
        glScissor(rect.x, rect.y, rect.width, rect.height);
        glClearNamedFramebufferfv(mFramebuffer, GL_COLOR, 0, colour);
        noteDrawn(rect, 0, 0);
    }
    // Puts back the scissor that later draws, and the places noted for them, depend on.
    if (mScissor) glScissor(mScissor->x, mScissor->y, mScissor->width, mScissor->height);
    else glDisable(GL_SCISSOR_TEST);
    // Restores the current pipeline's write mask by the same bit order as setRenderPipeline. With
    // no pipeline set, the mask can stay open, as the next pipeline sets its own.
    if (mRenderPipeline) {
        const auto& attachment = mRenderPipeline->impl().descriptor.colorAttachments[0];
        const auto mask = static_cast<unsigned>(attachment.writeMask);
        if (attachment.pixelFormat != PixelFormat::invalid)
            glColorMaski(0, (mask & 8) != 0, (mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0);
    }
}

void CommandExecutor::setBuffer(int stage, int index, const GpuBuffer* buffer, std::size_t offset) {
    if (buffer == nullptr) {
        mBuffers[stage][index] = {};
        return;
    }
    // The range runs from the offset to the end of the buffer, so the offset must lie within it:
    // length 1024 and offset 256 leave 768. An offset equal to the length leaves 0, which
    // applyBuffers skips.
    mBuffers[stage][index] = {buffer->impl().name.id(), offset, buffer->length() - offset};
}

// Points the slot into the one buffer that execute() fills with all inline bytes before the first
// command runs. The offset comes from appendInlineBytes, a multiple of 256, so it passes the
// alignment check in applyBuffers.
void CommandExecutor::setInlineBytes(int stage, int index, std::size_t arenaOffset,
                                     std::size_t length) {
    mBuffers[stage][index] = {mBuffer.inlineBuffer.id(), arenaOffset, length};
}

void CommandExecutor::setTexture(int stage, int index, const std::shared_ptr<Texture>& texture) {
    mTextures[stage][index] = texture;
}

void CommandExecutor::setSampler(int stage, int index, const SamplerState* sampler) {
    mSamplers[stage][index] = sampler;
}

// Binds the filled slots of the first stageCount stages: two for draws, one for dispatches.
// Skipped slots are not unbound; their binding points keep what they had.
void CommandExecutor::applyBuffers(int stageCount) {
    for (int stage = 0; stage < stageCount; ++stage) {
        for (int index = 0; index < kBufferSlots; ++index) {
            const auto& slot = mBuffers[stage][index];
            if (slot.name == 0 || slot.size == 0) continue;
            // Offsets that uniform and storage blocks cannot take are still fine for vertex
            // attributes, which are bound separately.
            if (slot.offset % 16 != 0) continue;
            // Stage 1 is shifted by 16 so that the stages do not collide: index 3 becomes binding
            // 3 for stage 0 and 19 for stage 1. This holds while kBufferSlots is at most 16.
            const GLuint binding = stage == 1 ? 16 + index : index;
            const auto offset = static_cast<GLintptr>(slot.offset);
            const auto size = static_cast<GLsizeiptr>(slot.size);
            // Bound to both targets, as the slot does not say whether the shader declares a
            // uniform or a storage block there.
            glBindBufferRange(GL_UNIFORM_BUFFER, binding, slot.name, offset, size);
            glBindBufferRange(GL_SHADER_STORAGE_BUFFER, binding, slot.name, offset, size);
        }
    }
}

// Walks the program's own list of units rather than the tables, so textures the shader does not
// use are neither synced nor bound.
void CommandExecutor::applyTextures(const ProgramBindings& bindings) {
    for (const auto& binding : bindings.textures) {
        const auto& texture = mTextures[binding.stage][binding.texture];
        // Brings in the surface's pixels before the shader samples them.
        if (texture) syncTextureFromSurface(*texture);
        glBindTextureUnit(binding.unit, texture ? texture->impl().name.id() : 0);
        const SamplerState* sampler =
            binding.sampler >= 0 ? mSamplers[binding.stage][binding.sampler] : nullptr;
        // With sampler 0 the unit falls back to the texture's own sampling parameters.
        glBindSampler(binding.unit, sampler != nullptr ? sampler->impl().name.id() : 0);
    }
}

// Attaches stage 0 buffers to the pipeline's vertex array. Offsets that applyBuffers passes over,
// such as 20, are used here. Without a vertex descriptor there are no attributes to feed.
void CommandExecutor::applyVertexBuffers() {
    auto& pipeline = mRenderPipeline->impl();
    if (!pipeline.descriptor.vertexDescriptor) return;
    const auto& layouts = pipeline.descriptor.vertexDescriptor->layouts;
    for (int index = 0; index < 16; ++index) {
        if (!pipeline.readsVertexBuffer[index]) continue;
        const auto& slot = mBuffers[0][index];
        glVertexArrayVertexBuffer(pipeline.vertexArray.id(), index, slot.name,
                                  static_cast<GLintptr>(slot.offset),
                                  static_cast<GLsizei>(layouts[index].stride));
    }
}

// Binds everything anew for each draw, so setters may come in any order before it.
void CommandExecutor::draw(PrimitiveType type, int vertexStart, int vertexCount, int instanceCount,
                           int baseInstance) {
    verify(mRenderPipeline != nullptr, "a render pipeline is set before drawing");
    // Returns before anything is noted, so an empty draw does not mark its target as written.
    if (vertexCount <= 0 || instanceCount <= 0) return;
    applyBuffers(2);
    applyTextures(mRenderPipeline->impl().bindings);
    applyVertexBuffers();
    noteDrawn(placeOf(mScissor));
    glDrawArraysInstancedBaseInstance(glPrimitive(type), vertexStart, vertexCount, instanceCount,
                                      static_cast<GLuint>(baseInstance));
}

void CommandExecutor::drawIndexed(PrimitiveType type, int indexCount, IndexType indexType,
                                  const GpuBuffer& indexBuffer, std::size_t offset,
                                  int instanceCount) {
    verify(mRenderPipeline != nullptr, "a render pipeline is set before drawing");
    if (indexCount <= 0 || instanceCount <= 0) return;
    applyBuffers(2);
    applyTextures(mRenderPipeline->impl().bindings);
    applyVertexBuffers();
    noteDrawn(placeOf(mScissor));
    // The index buffer binding is part of the vertex array's state, so it goes on the pipeline's
    // array, which setRenderPipeline has made current.
    glVertexArrayElementBuffer(mRenderPipeline->impl().vertexArray.id(),
                               indexBuffer.impl().name.id());
    // With an index buffer attached, the pointer argument is a byte offset: starting at the third
    // uint16 index means 4.
    glDrawElementsInstanced(glPrimitive(type), indexCount,
                            indexType == IndexType::uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                            reinterpret_cast<const void*>(offset), instanceCount);
}

void CommandExecutor::beginComputePass() {
    resetStageBindings();
    // Kernels write through images, which are not ordered behind the reads of work submitted
    // before: where the last frame may still be shading (buffers that complete off the GL
    // thread), the first pass of a buffer waits for those reads.
    if (mBuffer.completesOffThread && !mComputeOrdered) glMemoryBarrier(GL_ALL_BARRIER_BITS);
    // Lasts as long as the executor, hence for one command buffer.
    mComputeOrdered = true;
}

// No barrier is needed here, because each dispatch ends with its own.
void CommandExecutor::endComputePass() {
    resetStageBindings();
}

void CommandExecutor::setComputePipeline(ComputePipelineState* pipeline) {
    mComputePipeline = pipeline;
    glUseProgram(pipeline->impl().program.id());
}

// Binds the stage 0 resources, attaches the images the kernel may write and runs it. A grid with a
// zero or negative side does nothing and reports no writes.
void CommandExecutor::dispatch(GpuGrid threadgroups) {
    verify(mComputePipeline != nullptr, "a compute pipeline is set before dispatching");
    if (threadgroups.width <= 0 || threadgroups.height <= 0 || threadgroups.depth <= 0) return;
    const auto& bindings = mComputePipeline->impl().bindings;
    applyBuffers(1);
    applyTextures(bindings);
    for (int unit : bindings.images) {
        // The image unit doubles as the texture index in stage 0.
        const auto& texture = mTextures[0][unit];
        if (!texture) {
            // Texture 0 detaches whatever an earlier dispatch left on the unit; the format
            // argument must still be a valid one.
            glBindImageTexture(unit, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
            continue;
        }
        verify(texture->impl().format.imageFormat != 0,
               "a texture written by a kernel has a format images can take");
        // The kernel may read the image or write only part of it, so the surface's current pixels
        // must be there first.
        syncTextureFromSurface(*texture);
        glBindImageTexture(unit, texture->impl().name.id(), 0, GL_FALSE, 0, GL_READ_WRITE,
                           texture->impl().format.imageFormat);
        // Where the kernel writes is not known, so the whole texture is reported.
        noteWritten(texture);
    }
    glDispatchCompute(threadgroups.width, threadgroups.height, threadgroups.depth);
    // Each dispatch sees what the previous ones wrote, whichever way it reads it.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

} // namespace tessaly::platform
