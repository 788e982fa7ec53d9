#pragma once
// The web view's media: the "localvideo" and "speakerimg" URI schemes and the loopback media
// server. WebKitGTK's media elements load only http(s) and blob URLs, so <video> and <audio>
// use the server; the page learns its base address from window.__VELLUMORA_MEDIA__, defined by
// a script at document start ("http://127.0.0.1:PORT/TOKEN/", or null without a server).
// Both the server and "localvideo" answer through media::serve_local_media.

#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "host/gtk/media_server.hpp"

namespace vellumora {
struct AppState;
}

namespace vellumora::gtk {

inline constexpr const char* kLocalVideoScheme = "localvideo";
inline constexpr const char* kSpeakerImageScheme = "speakerimg";

// serve_local_media over the pool of `state`; 503 "Service Unavailable" once the state is gone.
// Safe from any thread.
[[nodiscard]] MediaHandler library_media_handler(std::weak_ptr<AppState> state);

// Registers both schemes on `context` (secure and CORS-enabled, as the page's own scheme is).
// Each request is answered from a worker thread, so neither the library lookup nor the file
// read holds up the main loop; file bodies are streamed. Main thread.
void register_media_schemes(WebKitWebContext* context, std::weak_ptr<AppState> state);

// The document-start script that defines window.__VELLUMORA_MEDIA__ (not writable, not
// configurable) as `base_url`, or as null.
[[nodiscard]] std::string media_base_script(const std::optional<std::string>& base_url);

// The loopback server of one window and what the window needs to reach it.
class WebMedia {
  public:
    // Starts the server answering from `state`'s library. When it cannot start, the error is
    // logged and the program goes on without it (the page sees null as the base address).
    explicit WebMedia(std::weak_ptr<AppState> state);
    ~WebMedia();
    WebMedia(const WebMedia&) = delete;
    WebMedia& operator=(const WebMedia&) = delete;

    // Registers the schemes on `context` and adds the base-address script to `scripts`. Call
    // before the web view is made. Main thread.
    void install(WebKitWebContext* context, WebKitUserContentManager* scripts) const;
    // "http://127.0.0.1:PORT" for the page policy's "media-src"; empty without a server.
    [[nodiscard]] std::string origin() const;
    [[nodiscard]] const MediaServer* server() const { return loopback.get(); }

  private:
    std::weak_ptr<AppState> state;
    std::unique_ptr<MediaServer> loopback;
};

}  // namespace vellumora::gtk
