#pragma once
// The chat calls every language-model feature goes through: chat_completion waits for the whole
// answer, chat_completion_stream hands each piece of it to a sink while the model writes. Both
// check the model's capabilities, build the body of the provider's protocol, map every failure
// to one ProviderError and repeat the failures worth repeating (0.7 s, then 1.4 s, ...); the
// stream never repeats once a piece has reached its sink. Each answers one result or one error
// text (keys never appear in it: they are replaced by "***").
//
// Limits of their own: connecting within 10 s; no byte for 300 s (kNoDataLimit) ends the call,
// plain or streamed, without a repeat; a reply body (streamed or not) of more than 32 MiB and a
// stream event of more than 1 MiB fail.
//
// Blocking: they run on the caller's thread (a task of the runtime) and return once. Many calls
// may run at once; each uses clients of its own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "llm/chat_records.hpp"
#include "llm/chat_request.hpp"
#include "llm/llm_provider.hpp"
#include "llm/reasoning.hpp"

namespace vellumora::llm {

struct CompletionReply {
    std::optional<std::string> content;
    std::vector<ToolCallEntry> tool_calls;
    std::string finish_reason = "stop";
};

struct StreamReply {
    std::string content;
    std::vector<ToolCallEntry> tool_calls;
    std::string finish_reason = "stop";
    bool cancelled = false;
};

// Called once per non-empty piece, in order, on the calling thread.
using PieceSink = std::function<void(std::string_view)>;

[[nodiscard]] Result<CompletionReply> chat_completion(const ActiveProvider& provider,
                                                      const std::vector<WireMessage>& messages,
                                                      const ChatRequestOptions& options);

// `cancel` may be null. Raising it ends the call at once (a stalled read included) with
// `cancelled` and what had arrived; a flag raised before the call, or during a wait between
// attempts, ends it without a further request.
[[nodiscard]] Result<StreamReply> chat_completion_stream(const ActiveProvider& provider,
                                                         const std::vector<WireMessage>& messages,
                                                         const ChatRequestOptions& options,
                                                         const StreamCancelFlag& cancel,
                                                         const PieceSink& on_piece);

// The body of a successful Anthropic "/messages" reply; "Parse error: ..." when it does not read.
[[nodiscard]] Result<CompletionReply> parse_content_blocks(std::string_view text);

struct PendingToolCall {
    std::string id;
    std::string name;
    std::string arguments;
};

struct StreamAccumulator {
    std::string content;
    std::string finish_reason;
    std::map<std::uint64_t, PendingToolCall> tool_calls;
};

// One event payload applied to the accumulator; a payload that does not read is ignored.
void handle_openai_stream_event(StreamAccumulator& acc, std::string_view payload,
                                const PieceSink& on_piece);
void handle_anthropic_stream_event(StreamAccumulator& acc, std::string_view payload,
                                   const PieceSink& on_piece);
// The named calls in ascending index; the Anthropic form gives empty arguments as "{}".
[[nodiscard]] std::vector<ToolCallEntry> collect_tool_calls(StreamAccumulator& acc);
[[nodiscard]] std::vector<ToolCallEntry> collect_anthropic_tool_calls(StreamAccumulator& acc);

// The limits above, which tests shorten.
struct ChatLimits {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds idle = kNoDataLimit;
    std::size_t max_body_bytes = 32u << 20;
};
void set_chat_limits(const ChatLimits& limits);
[[nodiscard]] ChatLimits chat_limits();

}  // namespace vellumora::llm
