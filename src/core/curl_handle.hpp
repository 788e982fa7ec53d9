#pragma once
// The pieces every libcurl client of the program shares: one global initialisation, an easy
// handle that frees itself with its header list, and a write callback that collects the body.

#include <cstddef>
#include <mutex>
#include <string>

#include <curl/curl.h>

namespace vellumora {

inline void init_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlHandle {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    CurlHandle() = default;
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    ~CurlHandle() {
        if (headers != nullptr) curl_slist_free_all(headers);
        if (h != nullptr) curl_easy_cleanup(h);
    }
};

// CURLOPT_WRITEFUNCTION that appends to the std::string given as CURLOPT_WRITEDATA.
inline std::size_t curl_append_body(char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

}  // namespace vellumora
