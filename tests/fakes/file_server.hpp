#pragma once
// A file server on 127.0.0.1 for download tests: it answers range requests ("Range: bytes=N-")
// with 206 and the rest of the file, or, as scripted, ignores the range (200), answers a range
// that starts elsewhere, leaves out the length, sends slowly or breaks off. Every request is
// recorded (FakeHttpServer).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "fakes/http_fake.hpp"

namespace vellumora::testing {

struct ServedFile {
    std::string bytes{};
    bool honour_range = true;
    // The first byte a 206 reply claims and sends, whatever the request asked for.
    std::optional<std::size_t> range_start{};
    // Chunked, without a Content-Length.
    bool no_length = false;
    // Only this many bytes of the body are sent, then the connection drops.
    std::optional<std::size_t> cut_after{};
    std::size_t chunk_bytes = 64 * 1024;
    std::chrono::milliseconds chunk_delay{0};
    int status = 200;  // for a file that is not there: 404
};

class FakeFileServer {
  public:
    // Serves `file` at `path` (GET).
    void serve(const std::string& path, ServedFile file);
    [[nodiscard]] std::string base_url() const { return http.base_url(); }
    [[nodiscard]] FakeHttpServer& server() { return http; }

  private:
    FakeHttpServer http;
};

}  // namespace vellumora::testing
