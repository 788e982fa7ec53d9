#pragma once
// The loopback HTTP server the web view's media elements load library media from (they load
// only http(s) and blob URLs, never a custom scheme). It listens on 127.0.0.1 at a free port and
// answers only paths whose first segment is this run's random token:
//   http://127.0.0.1:PORT/TOKEN/<percent-encoded absolute path>
// Anything else gets 403. Bodies are streamed from the file in chunks as the socket drains, so
// a whole film is never held in memory.
//
// The server runs on a thread of its own with its own GLib main context; the handler is called
// on that thread, one request at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "media/local_media.hpp"

namespace vellumora::gtk {

using MediaHandler = std::function<media::MediaAnswer(const media::MediaRequest&)>;

class MediaServer {
  public:
    // Starts the thread and listens; fails with "media server: " and GLib's text when no socket
    // can be had, or when the system random source fails.
    [[nodiscard]] static Result<std::unique_ptr<MediaServer>> start(MediaHandler handler);
    // Stops listening and joins the thread; transfers still running are cut off.
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    [[nodiscard]] const std::string& token() const;
    // "http://127.0.0.1:PORT": the source the page policy's "media-src" needs.
    [[nodiscard]] std::string origin() const;
    // "http://127.0.0.1:PORT/TOKEN/": a file's URL is this and its percent-encoded path.
    [[nodiscard]] std::string base_url() const;

    struct Impl;

  private:
    explicit MediaServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

// 32 lower-case hexadecimal characters from the system random source.
[[nodiscard]] Result<std::string> random_token();

}  // namespace vellumora::gtk
