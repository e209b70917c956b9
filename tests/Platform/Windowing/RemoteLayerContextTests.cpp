/*
 * Checks what a layer context hands to its commit callback: nothing before a layer is set, a
 * snapshot of the tree once there is one, and nothing more after invalidation. The callback
 * appends a copy to a vector, so the number of entries tells whether a commit went out.
 */
#include "Platform/Windowing/RemoteLayerContext.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Windowing/AnimationContext.hpp"

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {

TEST(RemoteLayerContext, CommitsHandTheHolderTheTreeUntilInvalidated) {
    ManualMainLoopScope scope;
    auto animation = std::make_shared<AnimationContext>(scope.loop());
    std::vector<std::pair<std::uint32_t, RemoteLayerTree>> commits;
    auto context = RemoteLayerContext::make(
        [&](std::uint32_t id, const RemoteLayerTree& tree) { commits.emplace_back(id, tree); });
    // Has an empty callback and is never committed; it only supplies a second id to compare.
    auto other = RemoteLayerContext::make({});
    EXPECT_NE(context->contextId(), 0u);
    EXPECT_NE(context->contextId(), other->contextId());

    context->commit(); // no layer yet
    EXPECT_TRUE(commits.empty());

    auto root = Layer::make(animation);
    root->setAnimatesByDefault(false);
    root->setFrame({0, 0, 100, 50});
    root->setBackgroundColor(Color::rgb(0.06f, 0.07f, 0.10f));
    root->setContentsGravity(ContentsGravity::resizeAspectFill);
    auto surface = SharedSurface::make(4, 4);
    root->setContents(LayerContents(surface));
    auto child = Layer::make(animation);
    child->setAnimatesByDefault(false);
    child->setFrame({10, 5, 20, 10});
    root->addSublayer(child);
    context->setLayer(root);
    context->commit();
    ASSERT_EQ(commits.size(), 1u);
    // These names refer into the vector, so they may dangle once another entry is appended.
    auto& [id, tree] = commits[0];
    EXPECT_EQ(id, context->contextId());
    EXPECT_EQ(tree.frame.width, 100);
    EXPECT_EQ(tree.contents, surface);
    EXPECT_EQ(tree.contentsGravity, ContentsGravity::resizeAspectFill);
    ASSERT_EQ(tree.sublayers.size(), 1u);
    EXPECT_EQ(tree.sublayers[0].frame.x, 10);

    context->invalidate();
    context->commit();
    // The layer is still set, so only the invalidation can have kept this commit from the
    // callback.
    EXPECT_EQ(commits.size(), 1u);
    EXPECT_FALSE(context->isValid());
}

} // namespace
} // namespace tessaly::platform
