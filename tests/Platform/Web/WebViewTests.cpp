/*
 * Runs WebView against a real content process and checks loading, script evaluation, messages,
 * navigation policy, timeouts, process death, drawing and storage. Pages come from an in-memory
 * handler for the test scheme, and a recording delegate counts what the view reports. Nothing
 * arrives until the main loop runs, so each test starts an action, spins the loop until a
 * condition holds and then checks the results. Most tests share a harness on the real clock; the
 * timeout test builds its own view on a manual one.
 */
#include "Platform/Web/WebView.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace tessaly::platform {
namespace {

// Serves fixed pages from memory and remembers which URLs were asked for.
class MemoryScheme final : public WebSchemeHandler {
public:
    std::map<std::string, std::string> pages; // path -> HTML
    std::vector<std::string> requested;

    void startTask(WebSchemeTask& task) override {
        const auto url = task.requestURL();
        requested.push_back(url);
        auto path = url.substr(url.find("/", std::string("test://").size()));
        // Without a query find gives npos, and substr then keeps the whole path.
        path = path.substr(0, path.find('?'));
        const auto page = pages.find(path);
        // A path with no page fails the task, which is how a test provokes a failed load: it just
        // leaves the page out.
        if (page == pages.end()) return task.fail(UrlErrorCode::fileDoesNotExist);
        task.respond(
            {.headerFields = {{"Content-Type", "text/html; charset=utf-8"}, {"X-Test", "served"}},
             .body = {page->second.begin(), page->second.end()}});
    }
};

// Records what the view reports.
class Recorder final : public WebNavigationDelegate {
public:
    int finished = 0;
    std::vector<std::string> failures;
    std::vector<std::string> asked;
    int terminations = 0;
    bool allowOthers = true;

    void didFinishNavigation() override { ++finished; }
    void didFailNavigation(const std::string& message) override { failures.push_back(message); }
    bool shouldAllowNavigation(const WebNavigationAction& action) override {
        // Recorded before the decision, so refused addresses are listed as well.
        asked.push_back(action.url);
        // With allowOthers off, only addresses of the test scheme may load.
        return allowOthers || action.url.starts_with("test:");
    }
    void webContentProcessDidTerminate() override { ++terminations; }
};

struct Harness {
    // The clock is real because the content process works in its own time. The loop is declared
    // first so that it is destroyed after the view that uses it.
    MainLoop loop{MainLoop::ClockKind::real};
    std::shared_ptr<MemoryScheme> scheme = std::make_shared<MemoryScheme>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<WebView> view;

    explicit Harness(WebViewConfiguration configuration = {}, Size size = {64, 32}) {
        // Has to happen before the configuration is moved into make. It replaces a handler a test
        // may have passed for "test", but keeps the rest of its configuration.
        configuration.schemeHandlers["test"] = scheme;
        view = WebView::make(loop, std::move(configuration), size);
        view->setNavigationDelegate(recorder);
    }

    // Returns as soon as the condition holds; the seconds are only an upper limit, so a passing
    // test does not wait them out.
    bool waitFor(const std::function<bool()>& done, double seconds = 30) {
        return loop.runUntil(done, seconds);
    }

    // Makes the asynchronous call look synchronous by running the loop until the callback has
    // filled result. If that takes too long, the failure names the script and the caller gets a
    // default result instead of reading an empty optional.
    WebScriptResult evaluate(const std::string& script) {
        std::optional<WebScriptResult> result;
        view->evaluateJavaScript(script, [&](const WebScriptResult& r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); })) << script;
        return result.value_or(WebScriptResult{});
    }
};

TEST(WebView, LoadsFromItsSchemeAndEvaluatesScript) {
    Harness harness;
    harness.scheme->pages["/index.html"] = "<script>window.answer = {n: 6 * 7};</script>";
    harness.view->load("test://host/index.html", 60);
    ASSERT_TRUE(harness.waitFor([&] { return harness.recorder->finished == 1; }));
    EXPECT_TRUE(harness.recorder->failures.empty());
    // Results come back as JSON text, so the object reads {"n":42}, and undefined, which JSON
    // lacks, reads null. A script that throws has no JSON at all, only an error text.
    EXPECT_EQ(harness.evaluate("window.answer").json, R"({"n":42})");
    EXPECT_EQ(harness.evaluate("undefined").json, "null");
    auto thrown = harness.evaluate("nothing.here");
    EXPECT_FALSE(thrown.json);
    EXPECT_FALSE(thrown.error.empty());
}

TEST(WebView, LoadsAPageFromTextAtItsBaseAddress) {
    Harness harness;
    // No page is registered with the scheme here, so the answer can only come from the text
    // itself. The address serves as the document's base.
    harness.view->loadHTML("<script>window.answer = 'text';</script>", "test://host/dir/page.html", 60);
    ASSERT_TRUE(harness.waitFor([&] { return harness.recorder->finished == 1; }));
    EXPECT_EQ(harness.evaluate("window.answer").json, R"("text")");
    EXPECT_EQ(harness.evaluate("document.baseURI").json, R"("test://host/dir/page.html")");
}

TEST(WebView, HandsResponseHeadersToThePage) {
    Harness harness;
    harness.scheme->pages["/index.html"] = "<p>page</p>";
    harness.scheme->pages["/data.html"] = "data";
    harness.view->load("test://host/index.html", 60);
    ASSERT_TRUE(harness.waitFor([&] { return harness.recorder->finished == 1; }));
    std::optional<std::string> headers;
    harness.view->addScriptMessageHandler("headers",
                                          [&](const std::string& json) { headers = json; });
    // The fetch resolves after the script has returned, so its outcome travels through the message
    // handler. The catch posts the error too, so that a failed fetch shows up at once as a wrong
    // value rather than as a long wait.
    harness.view->evaluateJavaScript(R"(
        fetch('test://host/data.html').then(r => window.webkit.messageHandlers.headers.postMessage(
            [r.status, r.headers.get('Content-Type'), r.headers.get('X-Test')]))
        .catch(e => window.webkit.messageHandlers.headers.postMessage(String(e))))");
    ASSERT_TRUE(harness.waitFor([&] { return headers.has_value(); }));
    EXPECT_EQ(*headers, R"([200,"text/html; charset=utf-8","served"])");
}

TEST(WebView, ReportsAFailedLoadAndNeverFinishesIt) {
    Harness harness;
    harness.view->load("test://host/missing.html", 60);
    ASSERT_TRUE(harness.waitFor([&] { return !harness.recorder->failures.empty(); }));
    // Keeps the loop going a little after the failure, so that a late finish or a second report
    // would be seen by the counts below.
    harness.loop.runFor(0.3);
    EXPECT_EQ(harness.recorder->finished, 0);
    EXPECT_EQ(harness.recorder->failures.size(), 1u);
}

TEST(WebView, StopsALoadThatOutlivesItsTimeout) {
    // The manual clock lets the 60 seconds pass without waiting. Harness owns a real-clock loop,
    // so the view is put together by hand here.
    ManualMainLoopScope scope;
    auto scheme = std::make_shared<MemoryScheme>();
    scheme->pages["/index.html"] = "<p>late</p>";
    auto recorder = std::make_shared<Recorder>();
    auto view = WebView::make(scope.loop(), {.schemeHandlers = {{"test", scheme}}}, {8, 8});
    view->setNavigationDelegate(recorder);
    view->load("test://host/index.html", 60);
    // At 59.9 seconds nothing may be reported yet; the next 0.1 reaches the limit of 60 exactly.
    scope.loop().advance(59.9);
    EXPECT_TRUE(recorder->failures.empty());
    scope.loop().advance(0.1);
    ASSERT_EQ(recorder->failures.size(), 1u);
    EXPECT_EQ(recorder->failures[0], "the page did not load within 60 seconds");
    // The condition never holds, so the loop runs for the whole 0.5 seconds. That gives the page a
    // chance to arrive late, which must neither count as finished nor add a failure.
    scope.loop().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(recorder->finished, 0);
    EXPECT_EQ(recorder->failures.size(), 1u);
}

TEST(WebView, AsksTheDelegateAboutEveryNavigationOfEveryFrame) {
    Harness harness;
    harness.recorder->allowOthers = false;
    // Both frames post to their parent, which passes the text on to the log handler. If the data
    // frame were allowed to load, its message would land in the list as well.
    harness.scheme->pages["/index.html"] = R"(<script>
        addEventListener('message', e => window.webkit.messageHandlers.log.postMessage(e.data));
        </script>
        <iframe src="test://host/frame.html"></iframe>
        <iframe src="data:text/html,<script>parent.postMessage('data frame ran', '*')</script>">
        </iframe>)";
    harness.scheme->pages["/frame.html"] = "<script>parent.postMessage('frame ran', '*')</script>";
    std::vector<std::string> messages;
    harness.view->addScriptMessageHandler(
        "log", [&](const std::string& json) { messages.push_back(json); });
    harness.view->load("test://host/index.html", 60);
    ASSERT_TRUE(harness.waitFor([&] { return !messages.empty(); }));

    // Nor may the page leave for a page of another scheme; a message posted a while later shows
    // that the page is still there (and gave the refused frame time to show itself).
    harness.evaluate(R"(location.href = 'data:text/html,away';
        setTimeout(() => window.webkit.messageHandlers.log.postMessage(location.href), 300); 0)");
    ASSERT_TRUE(harness.waitFor([&] { return messages.size() == 2; }));
    // The exact list proves both refusals: there is no "data frame ran", and the address is still
    // that of the first page. The inner quotes are there because handlers receive JSON.
    EXPECT_EQ(messages, (std::vector<std::string>{"\"frame ran\"", "\"test://host/index.html\""}));
    const auto& asked = harness.recorder->asked;
    for (const auto* prefix :
         {"test://host/frame.html", "data:text/html,<script>", "data:text/html,away"})
        EXPECT_NE(std::find_if(asked.begin(), asked.end(),
                               [&](const std::string& url) { return url.starts_with(prefix); }),
                  asked.end())
            << prefix;
}

TEST(WebView, ReportsItsContentProcessAndItsEnd) {
    Harness harness;
    harness.scheme->pages["/index.html"] = "<p>page</p>";
    harness.view->load("test://host/index.html", 60);
    // Waits for the process identifier as well as for the finished load, since the lines below
    // dereference it.
    ASSERT_TRUE(harness.waitFor(
        [&] { return harness.recorder->finished == 1 && harness.view->webProcessIdentifier(); }));
    const auto first = *harness.view->webProcessIdentifier();
    EXPECT_GT(first, 0);
    EXPECT_NE(first, getpid());
    // SIGKILL cannot be caught, so the content process ends without any chance to say goodbye.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(harness.waitFor([&] { return harness.recorder->terminations == 1; }));
    EXPECT_FALSE(harness.view->webProcessIdentifier());

    // The same view is used again after its process died. Its recorder keeps counting, so the
    // second load is the one that brings finished to 2.
    harness.view->load("test://host/index.html", 60);
    ASSERT_TRUE(harness.waitFor(
        [&] { return harness.recorder->finished == 2 && harness.view->webProcessIdentifier(); }));
    EXPECT_NE(*harness.view->webProcessIdentifier(), first);
}

TEST(WebView, DrawsThePageWithATransparentBackground) {
    Harness harness(
        {.schemeHandlers = {}, .suppressesIncrementalRendering = true, .drawsBackground = false},
        {40, 20});
    harness.scheme->pages["/index.html"] = R"(<body style="margin:0">
        <canvas width="10" height="20" style="display:block"></canvas><script>
        const c = document.querySelector('canvas').getContext('2d');
        c.fillStyle = '#ff0000'; c.fillRect(0, 0, 10, 20);</script>)";
    EXPECT_EQ(harness.view->frame().pixel(2, 10), (Rgba8{}));
    harness.view->load("test://host/index.html", 60);
    // Waits for the pixel itself rather than for the finished navigation, because the drawn frame
    // may come at another moment. The width is checked before the pixel is read.
    ASSERT_TRUE(harness.waitFor([&] {
        const auto frame = harness.view->frame();
        return frame.width() == 40 && frame.pixel(2, 10).a == 255;
    }));
    const auto frame = harness.view->frame();
    // The canvas covers columns 0 to 9 of 40, so x = 2 is opaque red, while x = 30 shows bare page
    // and must stay fully transparent.
    EXPECT_EQ(frame.pixel(2, 10), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(frame.pixel(30, 10).a, 0);
}

TEST(WebView, KeepsWebsiteDataToItself) {
    Harness first;
    first.scheme->pages["/index.html"] = "<p>page</p>";
    first.view->load("test://host/index.html", 60);
    ASSERT_TRUE(first.waitFor([&] { return first.recorder->finished == 1; }));
    first.evaluate("localStorage.setItem('kept', 'yes'); 0");
    EXPECT_EQ(first.evaluate("localStorage.getItem('kept')").json, "\"yes\"");

    // Shares the loop, the handler and the page address with the first view. With the same origin
    // on both sides, only separate stores can hide the item.
    auto second = WebView::make(first.loop, {.schemeHandlers = {{"test", first.scheme}}}, {8, 8});
    auto recorder = std::make_shared<Recorder>();
    second->setNavigationDelegate(recorder);
    second->load("test://host/index.html", 60);
    ASSERT_TRUE(first.waitFor([&] { return recorder->finished == 1; }));
    std::optional<WebScriptResult> stored;
    second->evaluateJavaScript("localStorage.getItem('kept')",
                               [&](const WebScriptResult& result) { stored = result; });
    ASSERT_TRUE(first.waitFor([&] { return stored.has_value(); }));
    // localStorage gives null for a key it lacks, which arrives as the JSON text null. The
    // callback did run, as stored has a value.
    EXPECT_EQ(stored->json, "null");
}

} // namespace
} // namespace tessaly::platform
