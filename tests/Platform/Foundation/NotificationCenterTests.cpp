/*
 * Registers observers on a NotificationCenter, posts to it and checks who heard what, in which
 * order and on which thread. An observer stays registered for as long as its token holds it, so
 * the tests keep tokens in variables, and some callbacks drop tokens, or the centre itself, in the
 * middle of a delivery. Delivery happens inside post, on the posting thread.
 */
#include "Platform/Foundation/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tessaly::platform;

TEST(NotificationCenter, ObserversAreFilteredByNameAndObject) {
    NotificationCenter center;
    int scene = 0, otherScene = 0;
    std::vector<std::string> heard;
    // Returns the token, which the caller must keep; who is captured by value because it ends with
    // this call, while heard lives as long as the test.
    auto listen = [&](std::string name, const void* object, std::string who) {
        return center.addObserver(std::move(name), object, [&heard, who](const Notification& n) {
            heard.push_back(who + ":" + n.name);
        });
    };
    auto byName = listen("tessaly.scene.needsDrawing", nullptr, "byName");
    auto byNameAndObject = listen("tessaly.scene.needsDrawing", &scene, "mine");
    // An empty name matches every name, and a null object in the registration matches any object.
    auto byObject = listen("", &scene, "anyNameMine");
    auto everything = listen("", nullptr, "all");

    struct Case {
        std::string name;
        const void* object;
        std::vector<std::string> expected;
    };
    // Observers are called in the order they were added. A post without an object does not reach
    // observers bound to one, and needsDrawingX shows that names are compared whole, not by
    // prefix.
    const std::vector<Case> cases = {
        {"tessaly.scene.needsDrawing", &scene,
         {"byName:tessaly.scene.needsDrawing", "mine:tessaly.scene.needsDrawing",
          "anyNameMine:tessaly.scene.needsDrawing", "all:tessaly.scene.needsDrawing"}},
        {"tessaly.scene.needsDrawing", &otherScene,
         {"byName:tessaly.scene.needsDrawing", "all:tessaly.scene.needsDrawing"}},
        {"tessaly.scene.needsDrawing", nullptr,
         {"byName:tessaly.scene.needsDrawing", "all:tessaly.scene.needsDrawing"}},
        {"tessaly.scene.optionsDidChange", &scene,
         {"anyNameMine:tessaly.scene.optionsDidChange", "all:tessaly.scene.optionsDidChange"}},
        {"tessaly.scene.needsDrawingX", nullptr, {"all:tessaly.scene.needsDrawingX"}},
    };
    for (const auto& c : cases) {
        heard.clear();
        center.post(c.name, c.object);
        EXPECT_EQ(heard, c.expected) << c.name << " object " << c.object;
    }
}

TEST(NotificationCenter, TokenRemovesTheObserverWhenDestroyedOrReplaced) {
    NotificationCenter center;
    int first = 0, second = 0;
    {
        auto token = center.addObserver("n", nullptr, [&](const Notification&) { ++first; });
        center.post("n");
        // Assigning a new token ends the old registration, so the next post reaches second alone,
        // and the one after the block reaches neither.
        token = center.addObserver("n", nullptr, [&](const Notification&) { ++second; });
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    auto moved = center.addObserver("n", nullptr, [&](const Notification&) { ++first; });
    NotificationCenter::ObserverToken holder(std::move(moved));
    EXPECT_FALSE(moved);
    center.post("n");
    EXPECT_EQ(first, 2) << "a moved token keeps the observer";
    holder.remove();
    center.post("n");
    EXPECT_EQ(first, 2);
}

TEST(NotificationCenter, ObserversMayRemoveAndAddObserversDuringDelivery) {
    NotificationCenter center;
    std::vector<std::string> heard;
    NotificationCenter::ObserverToken selfRemoving, victim, added;
    selfRemoving = center.addObserver("n", nullptr, [&](const Notification&) {
        heard.push_back("self");
        selfRemoving.remove();
    });
    auto remover = center.addObserver("n", nullptr, [&](const Notification&) {
        heard.push_back("remover");
        victim.remove();
        // On the second post the token is already held; registering again would replace the
        // observer that is due to be called in that same delivery.
        if (!added)
            added = center.addObserver("n", nullptr,
                                       [&](const Notification&) { heard.push_back("added"); });
    });
    victim = center.addObserver("n", nullptr, [&](const Notification&) { heard.push_back("victim"); });

    center.post("n");
    // The victim was registered when the post began but is removed before its turn, so it stays
    // silent; the added observer joins during the delivery and is first heard on the next post.
    EXPECT_EQ(heard, (std::vector<std::string>{"self", "remover"}));
    heard.clear();
    center.post("n");
    EXPECT_EQ(heard, (std::vector<std::string>{"remover", "added"}));
}

TEST(NotificationCenter, AnObserverMayDestroyTheCentreItIsCalledFrom) {
    // Held in an optional so that a callback can end it while post is still running on it.
    auto center = std::make_optional<NotificationCenter>();
    int later = 0;
    auto destroyer = center->addObserver("n", nullptr, [&](const Notification&) { center.reset(); });
    auto after = center->addObserver("n", nullptr, [&](const Notification&) { ++later; });
    center->post("n");
    EXPECT_FALSE(center.has_value());
    EXPECT_EQ(later, 1) << "the delivery that was under way finishes";
    // Tokens outliving their centre remove nothing and do not crash.
}

TEST(NotificationCenter, DeliversSynchronouslyOnThePostersThreadWithUserInfo) {
    NotificationCenter center;
    std::thread::id deliveredOn;
    std::optional<Notification> received;
    auto token = center.addObserver("tessaly.test", nullptr, [&](const Notification& n) {
        deliveredOn = std::this_thread::get_id();
        received = n;
    });
    std::thread::id posterThread;
    bool receivedBeforePostReturned = false;
    std::thread poster([&] {
        posterThread = std::this_thread::get_id();
        center.post("tessaly.test", nullptr,
                    {{"pid", 42}, {"bundle", "org.example.app"}, {"hidden", true}, {"load", 0.5}});
        // True only if the observer ran before post returned, which rules out delivery being
        // queued for later.
        receivedBeforePostReturned = received.has_value();
    });
    poster.join();
    EXPECT_TRUE(receivedBeforePostReturned);
    EXPECT_EQ(deliveredOn, posterThread);
    ASSERT_TRUE(received);
    // value gives a pointer, null when the key is absent or holds another type, so it is checked
    // before being read. The plain 42 is stored as a 64-bit integer, and the text literal as a
    // string.
    ASSERT_NE(received->value<std::int64_t>("pid"), nullptr);
    EXPECT_EQ(*received->value<std::int64_t>("pid"), 42);
    EXPECT_EQ(*received->value<std::string>("bundle"), "org.example.app");
    EXPECT_EQ(*received->value<bool>("hidden"), true);
    EXPECT_EQ(*received->value<double>("load"), 0.5);
    EXPECT_EQ(received->value<std::string>("pid"), nullptr) << "a value of another type";
    EXPECT_EQ(received->value<bool>("absent"), nullptr);
}

TEST(NotificationCenter, ConcurrentPostingAndObservingLosesNothing) {
    NotificationCenter center;
    std::atomic<int> steady = 0;
    auto token = center.addObserver("n", nullptr, [&](const Notification&) { ++steady; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Registered and dropped on each pass, so the set of observers changes while other
                // threads are posting. The steady observer must still hear all 4 times 500 posts.
                auto passing = center.addObserver("n", nullptr, [](const Notification&) {});
                center.post("n");
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(steady, 2000);
}
