#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

namespace tessaly::testing {
namespace {

// A titled window that writes down what its minimise hooks tell.
struct MinimisedFixture : WindowingFixture {
    std::shared_ptr<Window> document = std::make_shared<Window>(server, Rect{100, 100, 400, 300}, WindowStyle::kTitled);
    std::vector<std::string> heard;

    MinimisedFixture() {
        document->setDidMiniaturize([this] { heard.push_back("minimised"); });
        document->setDidDeminiaturize([this] { heard.push_back("restored"); });
        document->makeKeyAndOrderFront();
    }
};

// The desktop minimising and restoring the window reaches it as its own button does: the flag
// and the hooks follow, once per change, and ordering the window out is no minimising.
TEST(Miniaturize, TheDesktopAndTheWindowItselfGoThroughTheSameHooksOncePerChange) {
    MinimisedFixture f;
    const auto number = f.document->windowNumber();

    f.server->miniaturizeFromOutside(number);
    EXPECT_TRUE(f.document->isMiniaturized());
    EXPECT_FALSE(f.document->isVisible());
    EXPECT_EQ(f.server->keyWindow(), nullptr);
    f.server->miniaturizeFromOutside(number); // already in the taskbar
    f.document->miniaturize();
    f.server->deminiaturizeFromOutside(number);
    EXPECT_FALSE(f.document->isMiniaturized());
    EXPECT_TRUE(f.document->isVisible());
    EXPECT_EQ(f.server->keyWindow(), f.document);
    f.server->deminiaturizeFromOutside(number); // already back
    EXPECT_EQ(f.heard, (std::vector<std::string>{"minimised", "restored"}));

    // Our own minimise, brought back by the taskbar; minimised from outside, brought back by
    // ordering the window in.
    f.heard.clear();
    f.document->miniaturize();
    EXPECT_FALSE(f.document->isVisible());
    f.server->deminiaturizeFromOutside(number);
    f.server->miniaturizeFromOutside(number);
    f.document->makeKeyAndOrderFront();
    EXPECT_FALSE(f.document->isMiniaturized());
    EXPECT_EQ(f.heard, (std::vector<std::string>{"minimised", "restored", "minimised", "restored"}));

    // Hiding the window is not minimising it, and a hidden window has no taskbar entry to
    // restore it from; a window hidden while minimised is gone from the taskbar too.
    f.heard.clear();
    f.document->orderOut();
    f.server->miniaturizeFromOutside(number);
    EXPECT_FALSE(f.document->isMiniaturized());
    f.document->orderFront();
    f.document->miniaturize();
    f.document->orderOut();
    f.server->deminiaturizeFromOutside(number);
    EXPECT_FALSE(f.document->isVisible());
    EXPECT_EQ(f.heard, (std::vector<std::string>{"minimised"}));
}

} // namespace
} // namespace tessaly::testing
