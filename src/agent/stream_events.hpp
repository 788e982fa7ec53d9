#pragma once
// The payloads of one streaming chat on its event "llm-stream-{request id}": "meta", "chunk",
// "tool" and one closing "done", "cancelled" or "error". Payloads are JSON values, so their keys
// are written in byte order.
//
// The sink may be called from any thread; emit failures are dropped.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace vellumora {
class App;
}

namespace vellumora::agent {

class StreamEventSink {
  public:
    StreamEventSink(App* app, std::string request_id)
        : app(app), event("llm-stream-" + std::move(request_id)) {}
    void operator()(const Json& payload) const;
    [[nodiscard]] const std::string& name() const { return event; }

  private:
    App* app;
    std::string event;
};

// Raises `text_sent` (so the stream call no longer repeats a failed attempt), then sends
// {"delta", "type": "chunk"}; an empty piece sends nothing.
void agent_stream_chunk(std::atomic<bool>& text_sent, const StreamEventSink& sink,
                        std::string_view delta);

// {"answer", "thinking", "type"}: "cancelled" with the answer as it is, else "done" with the
// length note when the finish reason asks for it.
[[nodiscard]] Json stream_final_payload(bool cancelled, std::string_view answer,
                                        const std::optional<std::string>& thinking,
                                        std::string_view finish_reason);

}  // namespace vellumora::agent
