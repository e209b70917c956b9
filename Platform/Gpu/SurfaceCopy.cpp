/*
 * Copies a texture to the window's back buffer and works out which parts of that buffer are out of
 * date.
 */
#include "Platform/Gpu/SurfaceCopy.hpp"

#include <epoxy/gl.h>

namespace tessaly::platform::gl {

void blitFromTexture(unsigned framebuffer, unsigned texture, const std::function<void()>& blit) {
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    glNamedFramebufferReadBuffer(framebuffer, GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    blit();
    // Left enabled whatever it was on entry; the scissor test and colour mask also stay as set
    // above.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
}

std::optional<std::vector<PixelRect>>
rectsToRedraw(const std::optional<std::vector<PixelRect>>& damage,
              std::span<const std::optional<std::vector<PixelRect>>> history, int age) {
    // Age 1 needs no history and age 3 needs history[0] and history[1], so with one entry held, 3
    // > 2 means redrawing everything.
    if (!damage || age < 1 || std::size_t(age) > history.size() + 1) return std::nullopt;
    std::vector<PixelRect> stale = *damage;
    for (int i = 0; i + 1 < age; ++i) {
        const auto& earlier = history[std::size_t(i)];
        if (!earlier) return std::nullopt;
        stale.insert(stale.end(), earlier->begin(), earlier->end());
    }
    return stale;
}

} // namespace tessaly::platform::gl
