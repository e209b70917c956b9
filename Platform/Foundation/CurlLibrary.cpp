/*
 * Defines the function pointers through which this namespace calls libcurl, and fills them in one
 * guarded step. They start as null, so load() must have returned before the first call through any
 * of them. Nothing here changes them afterwards, which lets threads that have called load() use
 * them without a lock.
 */
#include "Platform/Foundation/CurlLibrary.hpp"

#include "Platform/Foundation/RuntimeLibraries.hpp"
#include "Platform/Foundation/Verify.hpp"

#include <mutex>

namespace tessaly::platform {

// The leading :: picks libcurl's own declaration; without it the name would mean the pointer being
// defined. decltype does not evaluate its operand, so these lines take the exact signature without
// making the program link to libcurl.
decltype(&::curl_easy_cleanup) curl_easy_cleanup = nullptr;
decltype(&::curl_easy_getinfo) curl_easy_getinfo = nullptr;
decltype(&::curl_easy_init) curl_easy_init = nullptr;
// The type stays variadic, so values are passed on unconverted: a numeric option needs a real
// long, not an int.
decltype(&::curl_easy_setopt) curl_easy_setopt = nullptr;
decltype(&::curl_easy_strerror) curl_easy_strerror = nullptr;
decltype(&::curl_free) curl_free = nullptr;
// load() fills this pointer but does not call it; initialising libcurl is a separate step.
decltype(&::curl_global_init) curl_global_init = nullptr;
decltype(&::curl_multi_add_handle) curl_multi_add_handle = nullptr;
decltype(&::curl_multi_cleanup) curl_multi_cleanup = nullptr;
decltype(&::curl_multi_info_read) curl_multi_info_read = nullptr;
decltype(&::curl_multi_init) curl_multi_init = nullptr;
decltype(&::curl_multi_perform) curl_multi_perform = nullptr;
decltype(&::curl_multi_poll) curl_multi_poll = nullptr;
decltype(&::curl_multi_remove_handle) curl_multi_remove_handle = nullptr;
decltype(&::curl_multi_wakeup) curl_multi_wakeup = nullptr;
decltype(&::curl_slist_append) curl_slist_append = nullptr;
decltype(&::curl_slist_free_all) curl_slist_free_all = nullptr;
decltype(&::curl_url) curl_url = nullptr;
decltype(&::curl_url_cleanup) curl_url_cleanup = nullptr;
decltype(&::curl_url_get) curl_url_get = nullptr;
decltype(&::curl_url_set) curl_url_set = nullptr;
decltype(&::curl_url_strerror) curl_url_strerror = nullptr;

void CurlLibrary::load() {
    static std::once_flag once;
    // Callers that arrive during the first run wait, and on return they see all the pointers
    // written.
    std::call_once(once, [] {
        // This object ends with the lambda while the pointers stay in use, so its destruction must
        // not unload the library.
        RuntimeLibraries library{"libcurl.so.4"};
        // The compiler cannot check the quoted name against the pointer beside it, so keep the two
        // alike. A further function needs its extern declaration, its definition above and a line
        // here.
        library.bind("curl_easy_cleanup", curl_easy_cleanup);
        library.bind("curl_easy_getinfo", curl_easy_getinfo);
        library.bind("curl_easy_init", curl_easy_init);
        library.bind("curl_easy_setopt", curl_easy_setopt);
        library.bind("curl_easy_strerror", curl_easy_strerror);
        library.bind("curl_free", curl_free);
        library.bind("curl_global_init", curl_global_init);
        library.bind("curl_multi_add_handle", curl_multi_add_handle);
        library.bind("curl_multi_cleanup", curl_multi_cleanup);
        library.bind("curl_multi_info_read", curl_multi_info_read);
        library.bind("curl_multi_init", curl_multi_init);
        library.bind("curl_multi_perform", curl_multi_perform);
        library.bind("curl_multi_poll", curl_multi_poll);
        library.bind("curl_multi_remove_handle", curl_multi_remove_handle);
        library.bind("curl_multi_wakeup", curl_multi_wakeup);
        library.bind("curl_slist_append", curl_slist_append);
        library.bind("curl_slist_free_all", curl_slist_free_all);
        library.bind("curl_url", curl_url);
        library.bind("curl_url_cleanup", curl_url_cleanup);
        library.bind("curl_url_get", curl_url_get);
        library.bind("curl_url_set", curl_url_set);
        library.bind("curl_url_strerror", curl_url_strerror);
        // Read after the last bind, with an empty text standing for success.
        verify(library.failure().empty(), "libcurl could not be opened: " + library.failure());
    });
}

} // namespace tessaly::platform
