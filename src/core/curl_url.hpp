#pragma once
// A URL parsed by libcurl's URL API, freed with the object. A copy is a duplicate that can be
// changed on its own. One object is used by one thread at a time.

#include <optional>
#include <string>

#include "core/curl_library.hpp"

namespace vellumora {

class CurlUrl {
  public:
    CurlUrl() : h(curl::url()) {}
    CurlUrl(const CurlUrl& other) : h(other.h != nullptr ? curl::url_dup(other.h) : nullptr) {}
    CurlUrl& operator=(const CurlUrl&) = delete;
    ~CurlUrl() {
        if (h != nullptr) curl::url_cleanup(h);
    }

    // False when libcurl could not allocate the handle; every set then fails.
    [[nodiscard]] bool valid() const { return h != nullptr; }

    // curl_url_set: a null value clears the part.
    CURLUcode set(CURLUPart part, const char* value, unsigned flags = 0) {
        return curl::url_set(h, part, value, flags);
    }
    CURLUcode set(CURLUPart part, const std::string& value, unsigned flags = 0) {
        return set(part, value.c_str(), flags);
    }

    // One part of the URL; none when it has no such part (or nothing was parsed).
    [[nodiscard]] std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
        char* out = nullptr;
        if (curl::url_get(h, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
        std::string s(out);
        curl::free(out);
        return s;
    }

  private:
    CURLU* h;
};

}  // namespace vellumora
