#pragma once

// The web engine's functions, for WebView.cpp alone. The engine (WPE WebKit and its FDO backend,
// with the hundred libraries they need) is not linked to the program but loaded when the first
// web view is made: loading and relocating it cost about as long as the rest of a start, and most
// runs never show a web page. Each function the web view calls is a pointer here under the
// engine's own name; WebView.cpp uses this namespace, so its calls by those names go through the
// pointers (a call the list misses fails to link, as the engine is not linked). The engine's
// headers still give the types.

#include <wayland-server.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include <string>

namespace tessaly::platform::web_engine {

// Loads the engine and fills the pointers below, once per process (any thread); empty when
// that worked, else why it did not (the next calls say the same).
std::string load();

inline decltype(&::jsc_value_to_json) jsc_value_to_json = nullptr;
inline decltype(&::soup_message_headers_append) soup_message_headers_append = nullptr;
inline decltype(&::soup_message_headers_new) soup_message_headers_new = nullptr;
inline decltype(&::webkit_javascript_result_get_js_value) webkit_javascript_result_get_js_value =
    nullptr;
inline decltype(&::webkit_javascript_result_unref) webkit_javascript_result_unref = nullptr;
inline decltype(&::webkit_navigation_action_get_request) webkit_navigation_action_get_request =
    nullptr;
inline decltype(&::webkit_navigation_policy_decision_get_navigation_action)
    webkit_navigation_policy_decision_get_navigation_action = nullptr;
inline decltype(&::webkit_navigation_policy_decision_get_type)
    webkit_navigation_policy_decision_get_type = nullptr;
inline decltype(&::webkit_network_error_quark) webkit_network_error_quark = nullptr;
inline decltype(&::webkit_policy_decision_ignore) webkit_policy_decision_ignore = nullptr;
inline decltype(&::webkit_policy_decision_use) webkit_policy_decision_use = nullptr;
inline decltype(&::webkit_security_manager_register_uri_scheme_as_cors_enabled)
    webkit_security_manager_register_uri_scheme_as_cors_enabled = nullptr;
inline decltype(&::webkit_security_manager_register_uri_scheme_as_secure)
    webkit_security_manager_register_uri_scheme_as_secure = nullptr;
inline decltype(&::webkit_settings_set_enable_developer_extras)
    webkit_settings_set_enable_developer_extras = nullptr;
inline decltype(&::webkit_settings_set_javascript_can_open_windows_automatically)
    webkit_settings_set_javascript_can_open_windows_automatically = nullptr;
inline decltype(&::webkit_uri_request_get_uri) webkit_uri_request_get_uri = nullptr;
inline decltype(&::webkit_uri_scheme_request_finish_error) webkit_uri_scheme_request_finish_error =
    nullptr;
inline decltype(&::webkit_uri_scheme_request_finish_with_response)
    webkit_uri_scheme_request_finish_with_response = nullptr;
inline decltype(&::webkit_uri_scheme_request_get_uri) webkit_uri_scheme_request_get_uri = nullptr;
inline decltype(&::webkit_uri_scheme_response_new) webkit_uri_scheme_response_new = nullptr;
inline decltype(&::webkit_uri_scheme_response_set_content_type)
    webkit_uri_scheme_response_set_content_type = nullptr;
inline decltype(&::webkit_uri_scheme_response_set_http_headers)
    webkit_uri_scheme_response_set_http_headers = nullptr;
inline decltype(&::webkit_uri_scheme_response_set_status) webkit_uri_scheme_response_set_status =
    nullptr;
inline decltype(&::webkit_user_content_manager_new) webkit_user_content_manager_new = nullptr;
inline decltype(&::webkit_user_content_manager_register_script_message_handler)
    webkit_user_content_manager_register_script_message_handler = nullptr;
inline decltype(&::webkit_user_content_manager_unregister_script_message_handler)
    webkit_user_content_manager_unregister_script_message_handler = nullptr;
inline decltype(&::webkit_user_message_get_name) webkit_user_message_get_name = nullptr;
inline decltype(&::webkit_user_message_get_parameters) webkit_user_message_get_parameters = nullptr;
inline decltype(&::webkit_web_context_get_security_manager)
    webkit_web_context_get_security_manager = nullptr;
inline decltype(&::webkit_web_context_new_with_website_data_manager)
    webkit_web_context_new_with_website_data_manager = nullptr;
inline decltype(&::webkit_web_context_register_uri_scheme) webkit_web_context_register_uri_scheme =
    nullptr;
inline decltype(&::webkit_web_context_set_web_extensions_directory)
    webkit_web_context_set_web_extensions_directory = nullptr;
inline decltype(&::webkit_web_view_backend_new) webkit_web_view_backend_new = nullptr;
inline decltype(&::webkit_web_view_get_settings) webkit_web_view_get_settings = nullptr;
inline decltype(&::webkit_web_view_get_type) webkit_web_view_get_type = nullptr;
inline decltype(&::webkit_web_view_load_html) webkit_web_view_load_html = nullptr;
inline decltype(&::webkit_web_view_load_uri) webkit_web_view_load_uri = nullptr;
inline decltype(&::webkit_web_view_run_javascript) webkit_web_view_run_javascript = nullptr;
inline decltype(&::webkit_web_view_run_javascript_finish) webkit_web_view_run_javascript_finish =
    nullptr;
inline decltype(&::webkit_web_view_set_background_color) webkit_web_view_set_background_color =
    nullptr;
inline decltype(&::webkit_web_view_stop_loading) webkit_web_view_stop_loading = nullptr;
inline decltype(&::webkit_website_data_manager_new_ephemeral)
    webkit_website_data_manager_new_ephemeral = nullptr;
inline decltype(&::wpe_loader_init) wpe_loader_init = nullptr;
inline decltype(&::wpe_view_backend_add_activity_state) wpe_view_backend_add_activity_state =
    nullptr;
inline decltype(&::wpe_view_backend_dispatch_set_size) wpe_view_backend_dispatch_set_size = nullptr;
inline decltype(&::wpe_fdo_initialize_shm) wpe_fdo_initialize_shm = nullptr;
inline decltype(&::wpe_fdo_shm_exported_buffer_get_shm_buffer)
    wpe_fdo_shm_exported_buffer_get_shm_buffer = nullptr;
inline decltype(&::wpe_view_backend_exportable_fdo_create) wpe_view_backend_exportable_fdo_create =
    nullptr;
inline decltype(&::wpe_view_backend_exportable_fdo_destroy)
    wpe_view_backend_exportable_fdo_destroy = nullptr;
inline decltype(&::wpe_view_backend_exportable_fdo_dispatch_frame_complete)
    wpe_view_backend_exportable_fdo_dispatch_frame_complete = nullptr;
inline decltype(&::wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer)
    wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer = nullptr;
inline decltype(&::wpe_view_backend_exportable_fdo_get_view_backend)
    wpe_view_backend_exportable_fdo_get_view_backend = nullptr;
inline decltype(&::wl_shm_buffer_begin_access) wl_shm_buffer_begin_access = nullptr;
inline decltype(&::wl_shm_buffer_end_access) wl_shm_buffer_end_access = nullptr;
inline decltype(&::wl_shm_buffer_get_data) wl_shm_buffer_get_data = nullptr;
inline decltype(&::wl_shm_buffer_get_format) wl_shm_buffer_get_format = nullptr;
inline decltype(&::wl_shm_buffer_get_height) wl_shm_buffer_get_height = nullptr;
inline decltype(&::wl_shm_buffer_get_stride) wl_shm_buffer_get_stride = nullptr;
inline decltype(&::wl_shm_buffer_get_width) wl_shm_buffer_get_width = nullptr;

} // namespace tessaly::platform::web_engine
