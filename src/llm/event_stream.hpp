#pragma once
// The framing of a streamed chat reply (server-sent events): bytes in as they arrive, the data
// payloads of each finished event out, in order.
//
// The bytes are decoded as UTF-8 across chunk boundaries (a character split between two chunks
// comes out whole; ill-formed sequences become U+FFFD). Lines end at "\n", "\r\n" or a lone
// "\r"; an empty line ends an event. Each line is trimmed of white space; a line of at least 5
// characters that begins with "data:" carries a payload (the rest, trimmed), every other line is
// ignored. An event's payloads are handed on only once the event has ended, so an event cut off
// by the end of the stream is dropped. One event may hold at most `max_event_bytes`.
//
// Not thread-safe: one decoder per stream.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::llm {

inline constexpr std::size_t kMaxEventBytes = 1u << 20;

class EventStreamDecoder {
  public:
    explicit EventStreamDecoder(std::size_t max_event_bytes = kMaxEventBytes)
        : max_event(max_event_bytes) {}

    // Feeds the next bytes of the body; `on_payload` gets every payload of every event that
    // ended within them. Fails with "event exceeds N bytes" once an event passes the limit
    // (the decoder is then of no further use).
    [[nodiscard]] Result<void> push(std::string_view bytes,
                                    const std::function<void(std::string_view)>& on_payload);

  private:
    // A payload of the event being read: bytes of the chunk being taken (`data` set), or kept
    // in `kept` from `offset` on once they outlive the bytes they came in.
    struct Pending {
        const char* data = nullptr;
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    Result<void> take_text(std::string_view text, bool has_cr,
                           const std::function<void(std::string_view)>& on_payload);
    // One line without its end; `lasting` tells whether the line's bytes stay valid until the
    // end of the current push.
    Result<void> take_line(std::string_view line, bool lasting,
                           const std::function<void(std::string_view)>& on_payload);
    void keep(std::string_view bytes);
    void keep_pending();

    std::size_t max_event;
    std::string carry;      // the start of a UTF-8 sequence cut off by the last chunk
    std::string partial;    // the start of a line cut off by the last chunk
    bool after_cr = false;  // the last chunk ended in "\r": a "\n" at the next start is its end
    std::vector<Pending> pending;
    std::string kept;
    std::string scratch;  // a repaired chunk
    std::size_t event_bytes = 0;
};

}  // namespace vellumora::llm
