#pragma once
// The pieces every libcurl client of the program shares: an easy handle that frees itself with
// its header list, and a write callback that collects the body.

#include <cstddef>
#include <string>

#include "core/curl_library.hpp"

namespace vellumora {

struct CurlHandle {
    CURL* h = curl::easy_init();
    curl_slist* headers = nullptr;
    CurlHandle() = default;
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    ~CurlHandle() {
        if (headers != nullptr) curl::slist_free_all(headers);
        if (h != nullptr) curl::easy_cleanup(h);
    }
};

// CURLOPT_WRITEFUNCTION that appends to the std::string given as CURLOPT_WRITEDATA.
inline std::size_t curl_append_body(char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

}  // namespace vellumora
