// Loaded by the web engine into every web content process that a web view starts. It tells the
// view which process its page lives in, which the engine's own interface does not reveal: the
// host counts the process's resources and tests end it on purpose.
#include <wpe/webkit-web-extension.h>

#include <unistd.h>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(
        extension, "page-created",
        G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
            auto* message =
                webkit_user_message_new("tessaly.web-process", g_variant_new_int32(getpid()));
            webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
        }),
        nullptr);
}
