#pragma once
// libcurl, opened at the first request rather than when the program starts: the library and the
// TLS, LDAP and SSH libraries it brings with it are a large part of what a start would otherwise
// map and initialise before the window can appear. Every file that talks to libcurl calls it
// through these functions (libcurl's own, without the "curl_" prefix), which go through the
// table the first call fills after the library's global initialisation.
//
// When the library cannot be loaded, each call fails the way libcurl fails a call it cannot make
// (a null handle, CURLE_FAILED_INIT, CURLM_INTERNAL_ERROR, CURLUE_OUT_OF_MEMORY) and
// easy_strerror says why; the reason is logged once.

#include <curl/curl.h>

#include <string>

namespace vellumora::curl {

struct Library {
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_dup) url_dup = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_strerror) url_strerror = nullptr;
    decltype(&::curl_free) free = nullptr;
};

// The loaded and initialised library, or null when it cannot be loaded.
[[nodiscard]] const Library* library();
// Why the library could not be loaded ("cannot load libcurl.so.4: …"), empty when it was.
[[nodiscard]] const char* load_error();
// What a failed transfer says: the text libcurl left in the transfer's error buffer `errbuf`
// when it left one, else the code's own, without a trailing line break.
[[nodiscard]] std::string error_text(CURLcode code, const char* errbuf);

inline CURL* easy_init() { return library() ? library()->easy_init() : nullptr; }
inline void easy_cleanup(CURL* h) {
    if (library()) library()->easy_cleanup(h);
}
template <class T>
CURLcode easy_setopt(CURL* h, CURLoption option, T value) {
    return library() ? library()->easy_setopt(h, option, value) : CURLE_FAILED_INIT;
}
template <class T>
CURLcode easy_getinfo(CURL* h, CURLINFO info, T out) {
    return library() ? library()->easy_getinfo(h, info, out) : CURLE_FAILED_INIT;
}
inline CURLcode easy_perform(CURL* h) {
    return library() ? library()->easy_perform(h) : CURLE_FAILED_INIT;
}
inline const char* easy_strerror(CURLcode code) {
    return library() ? library()->easy_strerror(code) : load_error();
}
inline curl_slist* slist_append(curl_slist* list, const char* line) {
    return library() ? library()->slist_append(list, line) : nullptr;
}
inline void slist_free_all(curl_slist* list) {
    if (library()) library()->slist_free_all(list);
}
inline CURLM* multi_init() { return library() ? library()->multi_init() : nullptr; }
inline CURLMcode multi_cleanup(CURLM* m) {
    return library() ? library()->multi_cleanup(m) : CURLM_INTERNAL_ERROR;
}
inline CURLMcode multi_add_handle(CURLM* m, CURL* h) {
    return library() ? library()->multi_add_handle(m, h) : CURLM_INTERNAL_ERROR;
}
inline CURLMcode multi_remove_handle(CURLM* m, CURL* h) {
    return library() ? library()->multi_remove_handle(m, h) : CURLM_INTERNAL_ERROR;
}
inline CURLMcode multi_perform(CURLM* m, int* running) {
    return library() ? library()->multi_perform(m, running) : CURLM_INTERNAL_ERROR;
}
inline CURLMsg* multi_info_read(CURLM* m, int* left) {
    return library() ? library()->multi_info_read(m, left) : nullptr;
}
inline CURLMcode multi_poll(CURLM* m, curl_waitfd* extra, unsigned count, int timeout_ms,
                            int* ready) {
    return library() ? library()->multi_poll(m, extra, count, timeout_ms, ready)
                     : CURLM_INTERNAL_ERROR;
}
inline CURLMcode multi_wakeup(CURLM* m) {
    return library() ? library()->multi_wakeup(m) : CURLM_INTERNAL_ERROR;
}
inline CURLU* url() { return library() ? library()->url() : nullptr; }
inline CURLU* url_dup(CURLU* u) { return library() ? library()->url_dup(u) : nullptr; }
inline void url_cleanup(CURLU* u) {
    if (library()) library()->url_cleanup(u);
}
inline CURLUcode url_set(CURLU* u, CURLUPart part, const char* value, unsigned flags) {
    return library() ? library()->url_set(u, part, value, flags) : CURLUE_OUT_OF_MEMORY;
}
inline CURLUcode url_get(CURLU* u, CURLUPart part, char** out, unsigned flags) {
    return library() ? library()->url_get(u, part, out, flags) : CURLUE_OUT_OF_MEMORY;
}
inline const char* url_strerror(CURLUcode code) {
    return library() ? library()->url_strerror(code) : load_error();
}
inline void free(void* p) {
    if (library()) library()->free(p);
}

}  // namespace vellumora::curl
