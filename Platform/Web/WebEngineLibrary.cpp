/*
 * Fills the function pointers of the web_engine namespace by looking up each name at run time, so
 * the program can call WPE WebKit without being linked to it. load() is the way in: its first call
 * runs loadOnce(), which opens two libraries and binds one name after another, and the text that
 * comes back tells whether it worked. Later calls return that text without opening anything. The
 * pointers are null until then, so load() has to succeed before the web view's code calls through
 * them.
 */
#include "Platform/Web/WebEngineLibrary.hpp"

#include "Platform/Foundation/RuntimeLibraries.hpp"

#include <string>

namespace tessaly::platform::web_engine {

namespace {

// The engine and the FDO backend it renders through off screen. Names are looked up in the
// engine and the libraries it needs (libwpe, libsoup, libwayland-server), then in the backend.
std::string loadOnce() {
    // This object is gone when the function returns, while the pointers it filled stay in use for
    // the rest of the process, so its end must leave both libraries mapped. The number after ".so"
    // is the binary interface version, which has to match the headers that give the pointers their
    // types.
    RuntimeLibraries libraries{"libWPEWebKit-1.1.so.0", "libWPEBackend-fdo-1.0.so.1"};
    // Inside this namespace the unqualified second argument means the pointer from the header,
    // which hides the engine's global function of the same name. The string must spell that same
    // name: another existing name would put a function of the wrong type behind the pointer. A new
    // engine call in the web view needs its pointer in the header and its line here; with the
    // pointer alone, the call would go through null.
    libraries.bind("jsc_value_to_json", jsc_value_to_json);
    libraries.bind("soup_message_headers_append", soup_message_headers_append);
    libraries.bind("soup_message_headers_new", soup_message_headers_new);
    libraries.bind("webkit_javascript_result_get_js_value", webkit_javascript_result_get_js_value);
    libraries.bind("webkit_javascript_result_unref", webkit_javascript_result_unref);
    libraries.bind("webkit_navigation_action_get_request", webkit_navigation_action_get_request);
    libraries.bind("webkit_navigation_policy_decision_get_navigation_action",
                   webkit_navigation_policy_decision_get_navigation_action);
    // The web view does not call this by name: the cast macro WEBKIT_NAVIGATION_POLICY_DECISION
    // expands to a call of it.
    libraries.bind("webkit_navigation_policy_decision_get_type",
                   webkit_navigation_policy_decision_get_type);
    // Reached through the macro WEBKIT_NETWORK_ERROR, the error domain that loadFailed() compares
    // with.
    libraries.bind("webkit_network_error_quark", webkit_network_error_quark);
    libraries.bind("webkit_policy_decision_ignore", webkit_policy_decision_ignore);
    libraries.bind("webkit_policy_decision_use", webkit_policy_decision_use);
    libraries.bind("webkit_security_manager_register_uri_scheme_as_cors_enabled",
                   webkit_security_manager_register_uri_scheme_as_cors_enabled);
    libraries.bind("webkit_security_manager_register_uri_scheme_as_secure",
                   webkit_security_manager_register_uri_scheme_as_secure);
    libraries.bind("webkit_settings_set_enable_developer_extras",
                   webkit_settings_set_enable_developer_extras);
    libraries.bind("webkit_settings_set_javascript_can_open_windows_automatically",
                   webkit_settings_set_javascript_can_open_windows_automatically);
    libraries.bind("webkit_uri_request_get_uri", webkit_uri_request_get_uri);
    libraries.bind("webkit_uri_scheme_request_finish_error",
                   webkit_uri_scheme_request_finish_error);
    libraries.bind("webkit_uri_scheme_request_finish_with_response",
                   webkit_uri_scheme_request_finish_with_response);
    libraries.bind("webkit_uri_scheme_request_get_uri", webkit_uri_scheme_request_get_uri);
    libraries.bind("webkit_uri_scheme_response_new", webkit_uri_scheme_response_new);
    libraries.bind("webkit_uri_scheme_response_set_content_type",
                   webkit_uri_scheme_response_set_content_type);
    libraries.bind("webkit_uri_scheme_response_set_http_headers",
                   webkit_uri_scheme_response_set_http_headers);
    libraries.bind("webkit_uri_scheme_response_set_status", webkit_uri_scheme_response_set_status);
    libraries.bind("webkit_user_content_manager_new", webkit_user_content_manager_new);
    libraries.bind("webkit_user_content_manager_register_script_message_handler",
                   webkit_user_content_manager_register_script_message_handler);
    libraries.bind("webkit_user_content_manager_unregister_script_message_handler",
                   webkit_user_content_manager_unregister_script_message_handler);
    libraries.bind("webkit_user_message_get_name", webkit_user_message_get_name);
    libraries.bind("webkit_user_message_get_parameters", webkit_user_message_get_parameters);
    libraries.bind("webkit_web_context_get_security_manager",
                   webkit_web_context_get_security_manager);
    libraries.bind("webkit_web_context_new_with_website_data_manager",
                   webkit_web_context_new_with_website_data_manager);
    libraries.bind("webkit_web_context_register_uri_scheme",
                   webkit_web_context_register_uri_scheme);
    libraries.bind("webkit_web_context_set_web_extensions_directory",
                   webkit_web_context_set_web_extensions_directory);
    libraries.bind("webkit_web_view_backend_new", webkit_web_view_backend_new);
    libraries.bind("webkit_web_view_get_settings", webkit_web_view_get_settings);
    // WEBKIT_TYPE_WEB_VIEW and the cast WEBKIT_WEB_VIEW both expand to a call of this, so creating
    // the view depends on it.
    libraries.bind("webkit_web_view_get_type", webkit_web_view_get_type);
    libraries.bind("webkit_web_view_load_html", webkit_web_view_load_html);
    libraries.bind("webkit_web_view_load_uri", webkit_web_view_load_uri);
    libraries.bind("webkit_web_view_run_javascript", webkit_web_view_run_javascript);
    libraries.bind("webkit_web_view_run_javascript_finish", webkit_web_view_run_javascript_finish);
    libraries.bind("webkit_web_view_set_background_color", webkit_web_view_set_background_color);
    libraries.bind("webkit_web_view_stop_loading", webkit_web_view_stop_loading);
    libraries.bind("webkit_website_data_manager_new_ephemeral",
                   webkit_website_data_manager_new_ephemeral);
    // startEngine() calls this and wpe_fdo_initialize_shm right after load() has succeeded, before
    // it lets a view be built.
    libraries.bind("wpe_loader_init", wpe_loader_init);
    libraries.bind("wpe_view_backend_add_activity_state", wpe_view_backend_add_activity_state);
    libraries.bind("wpe_view_backend_dispatch_set_size", wpe_view_backend_dispatch_set_size);
    libraries.bind("wpe_fdo_initialize_shm", wpe_fdo_initialize_shm);
    libraries.bind("wpe_fdo_shm_exported_buffer_get_shm_buffer",
                   wpe_fdo_shm_exported_buffer_get_shm_buffer);
    libraries.bind("wpe_view_backend_exportable_fdo_create",
                   wpe_view_backend_exportable_fdo_create);
    libraries.bind("wpe_view_backend_exportable_fdo_destroy",
                   wpe_view_backend_exportable_fdo_destroy);
    libraries.bind("wpe_view_backend_exportable_fdo_dispatch_frame_complete",
                   wpe_view_backend_exportable_fdo_dispatch_frame_complete);
    libraries.bind("wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer",
                   wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer);
    libraries.bind("wpe_view_backend_exportable_fdo_get_view_backend",
                   wpe_view_backend_exportable_fdo_get_view_backend);
    // These serve receiveFrame(), which reads format, size and stride first and then the pixels
    // between begin and end.
    libraries.bind("wl_shm_buffer_begin_access", wl_shm_buffer_begin_access);
    libraries.bind("wl_shm_buffer_end_access", wl_shm_buffer_end_access);
    libraries.bind("wl_shm_buffer_get_data", wl_shm_buffer_get_data);
    libraries.bind("wl_shm_buffer_get_format", wl_shm_buffer_get_format);
    libraries.bind("wl_shm_buffer_get_height", wl_shm_buffer_get_height);
    libraries.bind("wl_shm_buffer_get_stride", wl_shm_buffer_get_stride);
    libraries.bind("wl_shm_buffer_get_width", wl_shm_buffer_get_width);
    // The results of the single binds are not looked at, so this one text has to speak for the
    // whole run of lookups.
    return libraries.failure();
}

} // namespace

std::string load() {
    // The language runs this initialiser once even when several threads arrive together: the
    // others wait and then see the pointers already written. A failure is kept as well, so a
    // library installed later is not noticed until the process starts again.
    static const std::string failure = loadOnce();
    return failure;
}

} // namespace tessaly::platform::web_engine
