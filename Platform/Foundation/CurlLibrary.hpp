#pragma once

// libcurl, opened when the first HTTP request is made rather than linked to the program. Private
// to Foundation.

#include <curl/curl.h>

#include <string>

namespace tessaly::platform {

// libcurl and the libraries it needs (TLS, Kerberos, LDAP, SSH, compression: some thirty) added
// a third of the dynamic linking to every start of tessaly, also to the short-lived one that
// only hands a request to the running one. Each function used is a pointer under libcurl's own
// name in this namespace, which hides the library's declaration from the calls in Foundation;
// CurlLibrary::load() fills them.
namespace CurlLibrary {

// Opens libcurl and fills the pointers, once per process (any thread; a caller meanwhile waits
// for it). Stops the program when libcurl cannot be opened: it is one of tessaly's dependencies.
void load();

} // namespace CurlLibrary

extern decltype(&::curl_easy_cleanup) curl_easy_cleanup;
extern decltype(&::curl_easy_getinfo) curl_easy_getinfo;
extern decltype(&::curl_easy_init) curl_easy_init;
extern decltype(&::curl_easy_setopt) curl_easy_setopt;
extern decltype(&::curl_easy_strerror) curl_easy_strerror;
extern decltype(&::curl_free) curl_free;
extern decltype(&::curl_global_init) curl_global_init;
extern decltype(&::curl_multi_add_handle) curl_multi_add_handle;
extern decltype(&::curl_multi_cleanup) curl_multi_cleanup;
extern decltype(&::curl_multi_info_read) curl_multi_info_read;
extern decltype(&::curl_multi_init) curl_multi_init;
extern decltype(&::curl_multi_perform) curl_multi_perform;
extern decltype(&::curl_multi_poll) curl_multi_poll;
extern decltype(&::curl_multi_remove_handle) curl_multi_remove_handle;
extern decltype(&::curl_multi_wakeup) curl_multi_wakeup;
extern decltype(&::curl_slist_append) curl_slist_append;
extern decltype(&::curl_slist_free_all) curl_slist_free_all;
extern decltype(&::curl_url) curl_url;
extern decltype(&::curl_url_cleanup) curl_url_cleanup;
extern decltype(&::curl_url_get) curl_url_get;
extern decltype(&::curl_url_set) curl_url_set;
extern decltype(&::curl_url_strerror) curl_url_strerror;

} // namespace tessaly::platform
