/*
 * Shows web pages off screen: the engine renders into shared memory, and each frame is copied into
 * a bitmap that the owner fetches with frame(). make() starts the engine, builds the Impl with its
 * engine objects and signals, and last gives the Impl a weak pointer to its view. Requests go in
 * through load(), loadHTML() and evaluateJavaScript(); answers come back as engine signals and
 * callbacks, which update the navigation flags and then tell the delegate or the handlers. Those
 * may release the view in the middle of a call, so callbacks hold it strongly while they run, and
 * delayed work holds it weakly. The exporter can outlive the Impl and reaches it only through a
 * FrameSink that the destructor cuts.
 */
#include "Platform/Web/WebView.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Web/GlibPump.hpp"
#include "Platform/Web/WebEngineLibrary.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace tessaly::platform {

// The engine's functions by their own names, loaded with the first web view.
using namespace web_engine;

namespace {

// About 16.7 ms, the shortest time scheduleFrameComplete() leaves between two frames of a page.
constexpr double kFrameInterval = 1.0 / 60.0;
// What the module loaded into each content process calls its report of the process id.
constexpr const char* kProcessMessage = "tessaly.web-process";

// The engine is loaded, and its FDO backend set up for shared-memory frames, once per process:
// no GPU device or window system is needed to render.
void startEngine() {
    // This comes first because the engine functions called below are null pointers until it has
    // succeeded.
    if (const auto failure = web_engine::load(); !failure.empty())
        throw WebViewError("the web engine could not be loaded: " + failure);
    // The outcome is kept for the life of the process: after a failed start, each later call
    // throws again without another try. call_once also makes the write to started visible to the
    // threads that read it below.
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        // The loader must have its backend before shared memory is set up; if the first call
        // fails, the second is not made.
        started = wpe_loader_init("libWPEBackend-fdo-1.0.so.1") && wpe_fdo_initialize_shm();
    });
    if (!started) throw WebViewError("the web engine's FDO backend could not be initialised");
}

// GLib keeps the pointer to this text instead of copying it, so it has to be a literal or other
// static storage.
GQuark urlErrorQuark() {
    return g_quark_from_static_string("tessaly-url-error-quark");
}

// Rounds to the nearest whole pixel but never below 1, as the engine needs a surface with an area:
// 800.5 gives 801, while 0.4 and negative sizes give 1.
int pixelsFrom(double points) {
    return std::max(1, static_cast<int>(std::lround(points)));
}

// The engine's request handed to our scheme handler. A task left unanswered fails, so the page
// never waits for it.
class EngineSchemeTask final : public WebSchemeTask {
public:
    // No reference is taken on the request, so the task must not outlive the engine callback that
    // it is made in.
    explicit EngineSchemeTask(WebKitURISchemeRequest* request) : mRequest(request) {}
    // Runs as serveScheme() returns, which is why a handler cannot keep the task and answer later.
    ~EngineSchemeTask() override {
        if (!mAnswered) fail(UrlErrorCode::fileDoesNotExist);
    }

    // The engine owns the string, so the caller gets a copy; null becomes the empty string.
    std::string requestURL() const override {
        const char* uri = webkit_uri_scheme_request_get_uri(mRequest);
        return uri ? uri : "";
    }

    void respond(WebResponse response) override {
        verify(!mAnswered, "a scheme task is answered once");
        // Set before the engine is called, so that the destructor does not answer a second time.
        mAnswered = true;
        const auto length = static_cast<gint64>(response.body.size());
        // Copies the body, since the engine may still read the stream after this call has returned
        // and the response is gone.
        auto* bytes = g_bytes_new(response.body.data(), response.body.size());
        auto* stream = g_memory_input_stream_new_from_bytes(bytes);
        auto* answer = webkit_uri_scheme_response_new(stream, length);
        webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.statusCode),
                                              nullptr);
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // Fields are appended, not replaced, so a repeated name keeps each of its values in order.
        // The content type must also be given to the engine by its own setter; the name is
        // compared without regard to case, and with several such fields the last one counts there.
        for (const auto& [name, value] : response.headerFields) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(answer, value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(answer, headers); // takes the headers
        webkit_uri_scheme_request_finish_with_response(mRequest, answer);
        // Gives up only our own references; the engine holds its own for as long as it still needs
        // the stream.
        g_object_unref(answer);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    void fail(UrlErrorCode code) override {
        verify(!mAnswered, "a scheme task is answered once");
        mAnswered = true;
        // The enum's number becomes the GError code, so fileDoesNotExist arrives as -1100 in our
        // own error domain. The text is the same for whichever code is passed.
        GError* error = g_error_new(urlErrorQuark(), static_cast<gint>(code),
                                    "The requested file does not exist.");
        webkit_uri_scheme_request_finish_error(mRequest, error);
        g_error_free(error);
    }

private:
    WebKitURISchemeRequest* mRequest;
    bool mAnswered = false;
};

// Carries a shared_ptr through the engine's plain data pointer. The box is allocated in build(),
// and the engine deletes it through the callback registered along with it.
struct SchemeBox {
    std::shared_ptr<WebSchemeHandler> handler;
};

// The task lives on the stack, so leaving this function settles the request whether or not the
// handler answered.
void serveScheme(WebKitURISchemeRequest* request, gpointer data) {
    EngineSchemeTask task(request);
    static_cast<SchemeBox*>(data)->handler->startTask(task);
}

} // namespace

// The state behind a WebView and the receiver of its engine signals. Signals carry a raw pointer
// to it, so it must be disconnected from them before it dies.
struct WebView::Impl {
    // Held by reference: the loop has to outlive the view.
    MainLoop& loop;
    std::shared_ptr<GlibPump> pump;
    WebViewConfiguration configuration;
    // Empty until make() has wrapped this in its WebView; until then tellDelegate() and the
    // delayed callbacks do nothing. It is weak because the view owns this object, and a strong
    // pointer would keep both alive for good.
    std::weak_ptr<WebView> owner;
    std::weak_ptr<WebNavigationDelegate> delegate;

    WebKitWebsiteDataManager* dataManager = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* contentManager = nullptr;
    WebKitWebView* view = nullptr;
    // Borrowed: the view's backend destroys it, together with the sink, through the callback given
    // in build().
    wpe_view_backend_exportable_fdo* exportable = nullptr;

    // The exporter's callbacks reach us through this; it lives as long as the engine's backend,
    // which can outlast us, and is cut when we go.
    struct FrameSink {
        Impl* impl = nullptr;
        wpe_view_backend_exportable_fdo* exportable = nullptr;
    };
    FrameSink* sink = nullptr;

    Size size;
    Bitmap latestFrame;
    // Loop time of the last completed frame; negative means there has been none yet.
    double lastFrameCompleted = -1;

    // The current navigation (started by load() or by the page): the number of the last load(),
    // and whether it is still under way, failed or finished.
    unsigned long long navigation = 0;
    // After a failure this stays set until the engine also reports the load as finished, so that
    // loadChanged() can swallow that event. A timeout or a dead content process clears it at once.
    bool navigationPending = false;
    bool navigationFailed = false;
    // With incremental rendering suppressed, frames stay hidden until this is set.
    bool navigationFinished = false;

    std::optional<std::int32_t> webProcess;
    std::function<void()> frameHandler;
    // Each function sits on the heap because its address is the signal's data: it is handed out
    // before the function enters the map and must not change afterwards.
    std::map<std::string, std::unique_ptr<std::function<void(const std::string&)>>> messageHandlers;

    Impl(MainLoop& mainLoop, WebViewConfiguration config, Size viewSize)
        : loop(mainLoop),
          configuration(std::move(config)), size{static_cast<double>(pixelsFrom(viewSize.width)),
                                                 static_cast<double>(pixelsFrom(viewSize.height))} {
    }

    // The order matters: first no signal can reach us, then loading stops, then the sink is cut,
    // and only then are the references dropped. The null checks cover an Impl destroyed before
    // build() has made its objects.
    ~Impl() {
        if (view) {
            g_signal_handlers_disconnect_by_data(view, this);
            // Script messages were connected with the handler's address as data, not with this, so
            // the disconnect above does not cover them.
            for (auto& [name, handler] : messageHandlers) {
                g_signal_handlers_disconnect_by_data(contentManager, handler.get());
                webkit_user_content_manager_unregister_script_message_handler(contentManager,
                                                                              name.c_str());
            }
            webkit_web_view_stop_loading(view);
        }
        // Must come before the view is released, because the exporter may still deliver frames
        // afterwards and would otherwise call into a destroyed object.
        if (sink) sink->impl = nullptr;
        if (view) g_object_unref(view);
        if (contentManager) g_object_unref(contentManager);
        if (context) g_object_unref(context);
        if (dataManager) g_object_unref(dataManager);
        if (pump) pump->wake();
    }

    // Builds from the bottom up: data manager, context with its schemes, exporter, backend, view,
    // then the signals. The view takes the context and backend at construction, so they have to be
    // ready by then.
    void build() {
        // Ephemeral means that cookies, caches and storage stay in memory and end with this view's
        // context.
        dataManager = webkit_website_data_manager_new_ephemeral();
        context = webkit_web_context_new_with_website_data_manager(dataManager);
        // Set before a page is loaded, because content processes get the directory when they
        // start. The module that reports the process id is loaded from there.
        webkit_web_context_set_web_extensions_directory(context, TESSALY_WEB_EXTENSION_DIR);
        auto* security = webkit_web_context_get_security_manager(context);
        for (const auto& [scheme, handler] : configuration.schemeHandlers) {
            // Pages fetch their own files (JSON, modules, WebAssembly) over the scheme, as they
            // would over a secure origin.
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
            // The box shares ownership of the handler, so the handler stays alive as long as the
            // context can still call it, even after the configuration is gone.
            webkit_web_context_register_uri_scheme(
                context, scheme.c_str(), serveScheme, new SchemeBox{handler},
                [](gpointer box) { delete static_cast<SchemeBox*>(box); });
        }
        contentManager = webkit_user_content_manager_new();

        // Static, so that the table outlives the exporters that were given its address.
        static const wpe_view_backend_exportable_fdo_client client = {
            nullptr, nullptr,
            [](void* data, wpe_fdo_shm_exported_buffer* buffer) {
                auto* frameSink = static_cast<FrameSink*>(data);
                // receiveFrame() copies the pixels, so the buffer can go back to the engine right
                // after it. With the Impl gone nobody schedules the completion, so it is sent here
                // at once and the engine does not wait for it.
                if (frameSink->impl) frameSink->impl->receiveFrame(buffer);
                wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(
                    frameSink->exportable, buffer);
                if (!frameSink->impl)
                    wpe_view_backend_exportable_fdo_dispatch_frame_complete(frameSink->exportable);
            },
            nullptr, nullptr};
        // The exporter needs the sink as its data and the sink needs the exporter, so the sink is
        // made first and completed below.
        sink = new FrameSink{this, nullptr};
        exportable = wpe_view_backend_exportable_fdo_create(
            &client, sink, static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
        sink->exportable = exportable;
        auto* wpeBackend = wpe_view_backend_exportable_fdo_get_view_backend(exportable);
        // Hands the exporter and the sink over to the backend, whose callback frees both. This is
        // why the destructor deletes neither.
        auto* backend = webkit_web_view_backend_new(
            wpeBackend,
            [](gpointer data) {
                auto* frameSink = static_cast<FrameSink*>(data);
                wpe_view_backend_exportable_fdo_destroy(frameSink->exportable);
                delete frameSink;
            },
            sink);
        view =
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", backend, "web-context",
                                         context, "user-content-manager", contentManager, nullptr));
        g_object_ref_sink(view);
        // There is no window to report these states, and the engine may hold back the drawing and
        // timers of a page it takes for hidden.
        wpe_view_backend_add_activity_state(wpeBackend, wpe_view_activity_state_visible |
                                                            wpe_view_activity_state_in_window);
        // Alpha 0 leaves the areas that the page does not paint transparent in the exported
        // frames.
        if (!configuration.drawsBackground) {
            WebKitColor transparent = {0, 0, 0, 0};
            webkit_web_view_set_background_color(view, &transparent);
        }
        auto* settings = webkit_web_view_get_settings(view);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        // Last, because it needs the view.
        connectSignals();
    }

    // The unary plus turns each captureless lambda into a plain C function pointer. The object
    // travels as the data argument, which is also the key by which the destructor disconnects the
    // signals.
    void connectSignals() {
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             static_cast<Impl*>(data)->loadChanged(event);
                         }),
                         this);
        g_signal_connect(view, "load-failed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                        gpointer data) -> gboolean {
                             static_cast<Impl*>(data)->loadFailed(error);
                             return TRUE; // no error page: the delegate decides what to show
                         }),
                         this);
        g_signal_connect(view, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                             return static_cast<Impl*>(data)->decide(decision, type);
                         }),
                         this);
        // The reason is dropped: a crash, a memory limit and a requested end are all reported
        // alike.
        g_signal_connect(
            view, "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                static_cast<Impl*>(data)->processTerminated();
            }),
            this);
        g_signal_connect(
            view, "user-message-received",
            G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
                return static_cast<Impl*>(data)->userMessage(message);
            }),
            this);
    }

    // Holds the view for the length of a delegate call, which may release it.
    template <typename Call> void tellDelegate(Call call) {
        // If the delegate drops the last outside reference, self is the last owner and this object
        // is destroyed on return from here. Callers therefore make this their last step or touch
        // only local values afterwards, as decide() does.
        auto self = owner.lock();
        auto target = delegate.lock();
        if (self && target) call(*target);
    }

    // Of the engine's load events only the start and the finish matter. For load() and loadHTML()
    // the pending flag is already set when the start arrives, so the first branch is left to
    // navigations from inside the page.
    void loadChanged(WebKitLoadEvent event) {
        if (event == WEBKIT_LOAD_STARTED && !navigationPending) {
            // A navigation the page started itself (one the delegate allowed).
            navigationPending = true;
            navigationFailed = false;
        }
        if (event != WEBKIT_LOAD_FINISHED || !navigationPending) return;
        navigationPending = false;
        // The engine reports a finish after a failure too; the delegate has already heard of the
        // failure and must not be told that the page loaded.
        if (navigationFailed) return;
        navigationFinished = true;
        // Frames that came while the page was hidden were not announced, so the newest is
        // announced now; a page that draws nothing more would otherwise stay unseen.
        if (configuration.suppressesIncrementalRendering && !latestFrame.isEmpty()) frameChanged();
        tellDelegate([](WebNavigationDelegate& target) { target.didFinishNavigation(); });
    }

    // Tells the frame handler from the loop, not from inside the engine's callback: the handler
    // may release the view, which must not happen while the engine is still in the middle of it.
    void frameChanged() {
        loop.async([weak = owner] {
            auto self = weak.lock();
            if (!self || !self->mImpl->frameHandler) return;
            // Called through a copy, because the handler may set another one and so replace the
            // function that is running.
            auto handler = self->mImpl->frameHandler;
            handler();
        });
    }

    void loadFailed(const GError* error) {
        if (!navigationPending) return;
        // A load that a newer load replaced is not a failure of the page; our own stop after a
        // timeout has been reported already.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
        reportFailure(error->message ? error->message : "the page could not be loaded");
    }

    // Leaves navigationPending set on purpose: the finish event that follows clears it.
    void reportFailure(const std::string& message) {
        navigationFailed = true;
        tellDelegate([&](WebNavigationDelegate& target) { target.didFailNavigation(message); });
    }

    void timeOut(unsigned long long number, double seconds) {
        // Timers are not cancelled, so an outdated one has to recognise itself. If load 1 has 30 s
        // and load 2 starts after 10 s, timer 1 fires with number 1 while navigation is 2, and
        // does nothing.
        if (number != navigation || !navigationPending || navigationFailed) return;
        // The flags change before the stop, because stopping makes the engine report a cancelled
        // load, which loadFailed() ignores once nothing is pending.
        navigationPending = false;
        navigationFailed = true;
        webkit_web_view_stop_loading(view);
        pump->wake();
        // Rounded up to whole seconds, so a limit of 2.5 is reported as 3.
        const auto message = "the page did not load within " +
                             std::to_string(static_cast<long long>(std::ceil(seconds))) +
                             " seconds";
        tellDelegate([&](WebNavigationDelegate& target) { target.didFailNavigation(message); });
    }

    // Returning TRUE tells the engine that the decision has been made here, FALSE that it should
    // apply its own.
    gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE; // the engine's default
        // A link that asks for a new window opens nothing, and the delegate is not asked.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Stays true when no delegate is set or it is gone, so navigation is then allowed. The
        // delegate answers before tellDelegate() returns, so the decision is made within the
        // signal.
        bool allow = true;
        tellDelegate([&](WebNavigationDelegate& target) {
            allow = target.shouldAllowNavigation({.url = uri ? uri : ""});
        });
        if (allow)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // The old process id must not be handed out any more, and with nothing pending the timer of an
    // interrupted load stays silent. The last frame is kept, but with incremental rendering
    // suppressed frame() hides it again.
    void processTerminated() {
        webProcess.reset();
        navigationPending = false;
        navigationFinished = false;
        tellDelegate([](WebNavigationDelegate& target) { target.webContentProcessDidTerminate(); });
    }

    gboolean userMessage(WebKitUserMessage* message) {
        if (g_strcmp0(webkit_user_message_get_name(message), kProcessMessage) != 0) return FALSE;
        auto* parameters = webkit_user_message_get_parameters(message);
        // g_variant_get_int32 demands exactly this type, so it is checked first. A report with
        // other content is consumed but changes nothing.
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_INT32))
            webProcess = g_variant_get_int32(parameters);
        return TRUE;
    }

    // Takes a private copy of the frame, as the caller releases the buffer right afterwards. A
    // format other than the two below keeps the previous frame.
    void receiveFrame(wpe_fdo_shm_exported_buffer* exported) {
        auto* buffer = wpe_fdo_shm_exported_buffer_get_shm_buffer(exported);
        // ARGB8888 and XRGB8888 are B, G, R, A bytes in memory on our little-endian machines.
        const auto format = wl_shm_buffer_get_format(buffer);
        if (format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888) {
            const int width = wl_shm_buffer_get_width(buffer);
            const int height = wl_shm_buffer_get_height(buffer);
            // Rows in the buffer may be padded. At width 100 each row copies 400 bytes; with a
            // stride of 448, row 2 starts at byte 896 and not at 800.
            const auto stride = static_cast<std::size_t>(wl_shm_buffer_get_stride(buffer));
            Bitmap copy(width, height, {});
            // Another process shares this memory and could shrink it. Between begin and end
            // libwayland handles the fault that a read would then cause, so the reads must stay
            // inside.
            wl_shm_buffer_begin_access(buffer);
            const auto* pixels = static_cast<const std::uint8_t*>(wl_shm_buffer_get_data(buffer));
            for (int y = 0; y < height; ++y)
                std::memcpy(copy.row(y).data(), pixels + stride * static_cast<std::size_t>(y),
                            static_cast<std::size_t>(width) * 4);
            wl_shm_buffer_end_access(buffer);
            // The fourth byte is undefined in XRGB and must be made opaque, since it is read as
            // alpha from here on. For x = 2 that is byte 2 * 4 + 3 = 11 of the row.
            if (format == WL_SHM_FORMAT_XRGB8888)
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        copy.row(y)[x * 4 + 3] = 255;
            latestFrame = std::move(copy);
        }
        // Done for unreadable formats as well, because the engine waits for the completion before
        // it draws on.
        scheduleFrameComplete();
        const bool shown = !configuration.suppressesIncrementalRendering || navigationFinished;
        if (shown && !latestFrame.isEmpty()) frameChanged();
    }

    // Lets the page draw its next frame no sooner than one frame interval after the last.
    void scheduleFrameComplete() {
        const double now = loop.now();
        // With the last completion at 10.000 s and a frame at 10.005 s, due is about 10.0167 s and
        // the wait 11.7 ms. At 10.050 s due has passed and the wait is 0, as it is for the first
        // frame.
        const double due = lastFrameCompleted < 0 ? now : lastFrameCompleted + kFrameInterval;
        loop.after(std::max(0.0, due - now), [weak = owner] {
            auto self = weak.lock();
            if (!self) return;
            auto& impl = *self->mImpl;
            // The actual time is recorded, not the planned one, so after a late timer the next
            // frame still keeps its full distance.
            impl.lastFrameCompleted = impl.loop.now();
            wpe_view_backend_exportable_fdo_dispatch_frame_complete(impl.exportable);
            impl.pump->wake();
        });
    }
};

// Throws WebViewError before anything is built when the engine cannot start.
std::shared_ptr<WebView> WebView::make(MainLoop& loop, WebViewConfiguration configuration,
                                       Size size) {
    startEngine();
    auto impl = std::make_unique<Impl>(loop, std::move(configuration), size);
    impl->pump = GlibPump::acquire(loop);
    impl->build();
    std::shared_ptr<WebView> view(new WebView(std::move(impl)));
    // Possible only now that a shared_ptr owns the view. Signals during build() would find no
    // owner and so reach no delegate.
    view->mImpl->owner = view;
    return view;
}

WebView::WebView(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

// Defined here, where Impl is a complete type, as its unique_ptr needs that to delete it.
WebView::~WebView() = default;

// The view does not keep its delegate alive.
void WebView::setNavigationDelegate(std::weak_ptr<WebNavigationDelegate> delegate) {
    mImpl->delegate = std::move(delegate);
}

void WebView::load(const std::string& url, double timeoutSeconds) {
    auto& impl = *mImpl;
    // The new number makes the timers of earlier loads void. The flags are set before the engine
    // is called, so events that it sends at once already find them in place.
    const auto number = ++impl.navigation;
    impl.navigationPending = true;
    impl.navigationFailed = false;
    impl.navigationFinished = false;
    webkit_web_view_load_uri(impl.view, url.c_str());
    // The weak pointer lets the view go before the time is up; the timer then does nothing.
    impl.loop.after(timeoutSeconds, [weak = impl.owner, number, timeoutSeconds] {
        if (auto self = weak.lock()) self->mImpl->timeOut(number, timeoutSeconds);
    });
    impl.pump->wake();
}

// Runs the same course as load(), with the page given as text and baseURL as the address its
// relative links resolve against. Both share one counter, so each replaces the other's timer.
void WebView::loadHTML(const std::string& html, const std::string& baseURL, double timeoutSeconds) {
    auto& impl = *mImpl;
    const auto number = ++impl.navigation;
    impl.navigationPending = true;
    impl.navigationFailed = false;
    impl.navigationFinished = false;
    webkit_web_view_load_html(impl.view, html.c_str(), baseURL.c_str());
    impl.loop.after(timeoutSeconds, [weak = impl.owner, number, timeoutSeconds] {
        if (auto self = weak.lock()) self->mImpl->timeOut(number, timeoutSeconds);
    });
    impl.pump->wake();
}

// Returns at once; the completion gets the script's value as JSON, or an error text, once the
// engine has run it. It is not called if the view is gone by then.
void WebView::evaluateJavaScript(const std::string& script,
                                 std::function<void(const WebScriptResult&)> completion) {
    struct Pending {
        std::weak_ptr<WebView> owner;
        std::function<void(const WebScriptResult&)> completion;
    };
    // Belongs to the engine's callback from here on, which takes it into a unique_ptr and so frees
    // it on success and failure alike.
    auto* pending = new Pending{mImpl->owner, std::move(completion)};
    webkit_web_view_run_javascript(
        mImpl->view, script.c_str(), nullptr,
        [](GObject* object, GAsyncResult* asyncResult, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            auto* value =
                webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(object), asyncResult, &error);
            WebScriptResult result;
            if (value) {
                gchar* json = jsc_value_to_json(webkit_javascript_result_get_js_value(value), 0);
                // A value that has no JSON form, such as undefined, gives null here and is
                // reported as "null".
                result.json = json ? json : "null";
                g_free(json);
                webkit_javascript_result_unref(value);
            } else {
                result.error = error && error->message ? error->message : "script failed";
            }
            if (error) g_error_free(error);
            auto self = pending->owner.lock();
            if (self && pending->completion) pending->completion(result);
        },
        pending);
    mImpl->pump->wake();
}

void WebView::addScriptMessageHandler(const std::string& name,
                                      std::function<void(const std::string& json)> handler) {
    auto& impl = *mImpl;
    verify(!impl.messageHandlers.contains(name), "one script message handler per name");
    auto stored = std::make_unique<std::function<void(const std::string&)>>(std::move(handler));
    // The name is the signal's detail, so each handler sees only its own messages: "log" listens
    // to "script-message-received::log". Connecting comes before registering, so that no message
    // can arrive unheard.
    const auto signal = "script-message-received::" + name;
    g_signal_connect(
        impl.contentManager, signal.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            gchar* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
            const std::string text = json ? json : "null";
            g_free(json);
            // Called through a copy: the handler may release the view, which would destroy the
            // stored function while it runs.
            auto handler = *static_cast<std::function<void(const std::string&)>*>(data);
            handler(text);
        }),
        stored.get());
    webkit_user_content_manager_register_script_message_handler(impl.contentManager, name.c_str());
    impl.messageHandlers.emplace(name, std::move(stored));
}

Size WebView::size() const {
    return mImpl->size;
}

void WebView::setSize(Size size) {
    auto& impl = *mImpl;
    // Rounded as in the constructor, so size() may differ from what was passed in. The latest
    // frame keeps its old size until the engine draws one in the new size.
    impl.size = {static_cast<double>(pixelsFrom(size.width)),
                 static_cast<double>(pixelsFrom(size.height))};
    wpe_view_backend_dispatch_set_size(
        wpe_view_backend_exportable_fdo_get_view_backend(impl.exportable),
        static_cast<uint32_t>(impl.size.width), static_cast<uint32_t>(impl.size.height));
    impl.pump->wake();
}

Bitmap WebView::frame() const {
    const auto& impl = *mImpl;
    const bool hidden =
        impl.configuration.suppressesIncrementalRendering && !impl.navigationFinished;
    // Until there is a frame to show, the caller gets a bitmap of the current size, so it can be
    // laid out like a real one.
    if (hidden || impl.latestFrame.isEmpty())
        return Bitmap(static_cast<int>(impl.size.width), static_cast<int>(impl.size.height));
    return impl.latestFrame;
}

void WebView::setFrameHandler(std::function<void()> handler) {
    // Calls already queued look up the handler when they run, so they reach the new one; an empty
    // function silences them.
    mImpl->frameHandler = std::move(handler);
}

// Empty until the module in the content process has reported, and again after that process has
// ended.
std::optional<std::int32_t> WebView::webProcessIdentifier() const {
    return mImpl->webProcess;
}

} // namespace tessaly::platform
