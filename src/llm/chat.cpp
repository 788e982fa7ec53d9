/*
 * Sends a chat to a provider in one of two protocols, Anthropic's or the OpenAI-compatible one,
 * and brings the answer into one reply form. Both public calls check the model's capabilities
 * first and then run attempts; an attempt builds its request afresh, sends it and returns either a
 * reply or a ProviderError, from which the retry code decides whether to go on. In a stream, body
 * chunks pass through a decoder to the handler of the protocol, which fills a StreamAccumulator
 * and feeds the sink; the accumulator becomes the reply once the transfer has ended. Error texts
 * pass through redact_key before they leave or are logged.
 */
#include "llm/chat.hpp"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "llm/event_stream.hpp"
#include "llm/model_catalog.hpp"
#include "llm/provider_error.hpp"

namespace vellumora::llm {
namespace {

// Shared by the plain and the streamed call, so both repeat alike: 2 repeats when the options give
// no number, while an explicit 0 is kept as 0.
RetryPolicy policy_for(const ChatRequestOptions& options) {
    RetryPolicy p;
    p.max_retries = options.max_retries.value_or(2);
    return p;
}

bool is_anthropic(const ActiveProvider& p) { return p.kind == ProviderKind::Anthropic; }

std::string name_of(const ActiveProvider& p) { return std::string(provider_display_name(p.kind)); }

// The Anthropic key, refused (without a request) when absent or blank.
ProviderResult<std::string> anthropic_api_key(const ActiveProvider& provider) {
    if (!provider.api_key || trim_unicode(*provider.api_key).empty()) {
        return provider_fail(
            ProviderErrorKind::Unavailable,
            "No API key set for Anthropic. Add it in Settings \u2192 AI Providers.");
    }
    return *provider.api_key;
}

// The request of one attempt, both protocols.
ProviderResult<HttpRequest> build_request(const ActiveProvider& provider,
                                          const std::vector<WireMessage>& messages,
                                          const ChatRequestOptions& options, bool stream) {
    const ChatLimits& limits = options.limits;
    HttpRequest req;
    req.method = "POST";
    req.timeouts.connect = limits.connect;
    // Zero stays in place for streams, which may run long as long as bytes keep coming;
    // completion_attempt replaces it when the options carry timeout_secs.
    req.timeouts.total = std::chrono::milliseconds(0);
    req.timeouts.idle = limits.idle;
    // Also the source of the limit that stream_attempt counts its received bytes against.
    req.max_body_bytes = limits.max_body_bytes;
    req.headers.push_back("Content-Type: application/json");
    // A placeholder, since both branches below assign the body; the check after them then covers a
    // failed dump of either protocol.
    Result<std::string> text = fail("no body");
    if (is_anthropic(provider)) {
        auto key = anthropic_api_key(provider);
        if (!key) return std::unexpected(key.error());
        text = dump_compact(anthropic_body(provider, messages, options, stream));
        req.url = request_url(provider.base_url, "/messages");
        req.headers.push_back("x-api-key: " + *key);
        req.headers.push_back("anthropic-version: " + std::string(kAnthropicVersion));
    } else {
        text = openai_compat_body_text(provider, messages, options, stream);
        req.url = request_url(provider.base_url, "/chat/completions");
        // Without a bearer line the request simply goes out with no such header; unlike the
        // Anthropic branch, a missing key is no error here.
        if (auto bearer = bearer_header_line(provider)) req.headers.push_back(*bearer);
    }
    if (!text) {
        return provider_fail(
            ProviderErrorKind::Transport,
            fmt::format("{} request failed: {}", name_of(provider), text.error().text()));
    }
    req.body = std::move(*text);
    return req;
}

// A body that broke off while being read is passed on as empty, so the error rests on the status
// and the headers alone and not on half a message.
ProviderError status_error(const ActiveProvider& provider, const HttpReply& reply) {
    return provider_error_from_status(name_of(provider), reply.status,
                                      reply.body_error ? std::string_view() : reply.body,
                                      parse_retry_after(reply.headers));
}

// One plain request without any repeat; run_with_retry in chat_completion calls it again as
// needed. The checks go from the outside in: transport, status, body read, then content, so a
// refused request is reported by its status even when its body could not be read.
ProviderResult<CompletionReply> completion_attempt(const ActiveProvider& provider,
                                                   const std::vector<WireMessage>& messages,
                                                   const ChatRequestOptions& options) {
    auto req = build_request(provider, messages, options, false);
    if (!req) return std::unexpected(req.error());
    if (options.timeout_secs) {
        req->timeouts.total = std::chrono::seconds(*options.timeout_secs);
    }
    const std::string name = name_of(provider);
    auto reply = http_send(*req);
    if (!reply) {
        return std::unexpected(provider_error_from_transport(name, reply.error(),
                                                             provider.kind == ProviderKind::Local));
    }
    if (!reply->success()) return std::unexpected(status_error(provider, *reply));
    if (reply->body_error) {
        return provider_fail(
            ProviderErrorKind::BadReply,
            fmt::format("{} reply could not be read: {}", name, *reply->body_error));
    }
    if (is_anthropic(provider)) {
        // A reply whose text cannot be had is parsed as an empty string, which is not JSON, so it
        // ends as BadReply through the same path as a malformed one.
        auto text = reply_text(*reply);
        auto parsed = parse_content_blocks(text.value_or(""));
        if (!parsed) return provider_fail(ProviderErrorKind::BadReply, parsed.error().text());
        return std::move(*parsed);
    }
    auto envelope = parse_chat_completion(reply->body);
    if (!envelope) {
        return provider_fail(
            ProviderErrorKind::BadReply,
            fmt::format("{} reply could not be read: {}", name, envelope.error().text()));
    }
    if (envelope->choices.empty()) {
        return provider_fail(ProviderErrorKind::BadReply,
                             fmt::format("{} returned a reply with no choices.", name));
    }
    // Only the first choice is used; further ones are dropped. Its content may be absent, as in an
    // answer made of tool calls alone, and stays absent in the reply.
    auto& first = envelope->choices.front();
    CompletionReply out;
    out.content = std::move(first.message.content);
    if (first.message.tool_calls) out.tool_calls = std::move(*first.message.tool_calls);
    out.finish_reason = first.finish_reason.value_or("stop");
    return out;
}

// The outcome of one streamed attempt. Exactly one of the two is set on every return of
// stream_attempt, and chat_completion_stream relies on it: it dereferences `error` whenever
// `reply` is empty.
struct StreamAttempt {
    std::optional<StreamReply> reply;  // success (cancelled or not)
    std::optional<ProviderError> error;
};

// Runs one streamed request to its end on the calling thread. The accumulator and the decoder are
// local, so a repeated attempt starts from nothing and cannot mix its tool call fragments with
// those of a failed one. `on_body` holds references to these locals, which is sound because
// http_send is done with it before they go out of scope.
StreamAttempt stream_attempt(const ActiveProvider& provider,
                             const std::vector<WireMessage>& messages,
                             const ChatRequestOptions& options, const StreamCancelFlag& cancel,
                             const PieceSink& sink) {
    StreamAttempt out;
    auto req = build_request(provider, messages, options, true);
    if (!req) {
        out.error = req.error();
        return out;
    }
    const std::string name = name_of(provider);
    const bool anthropic = is_anthropic(provider);
    StreamAccumulator acc;
    EventStreamDecoder decoder;
    std::optional<std::string> framing_error;
    bool cancelled = false;
    std::size_t received = 0;
    const std::size_t limit = req->max_body_bytes;
    // The check in `on_body` only runs when bytes arrive; the signal lets a raised flag end the
    // transfer while the provider is silent.
    req->signal = cancel;
    req->on_body = [&](std::string_view chunk) {
        if (cancel && cancel->raised()) {
            cancelled = true;
            return false;
        }
        // Counted before decoding, so nothing of the chunk that crosses the limit reaches the
        // sink. With a limit of 33,554,432 bytes, a stream of exactly that size passes and one
        // byte more ends it.
        received += chunk.size();
        if (received > limit) {
            framing_error = fmt::format("body exceeds {} bytes", limit);
            return false;
        }
        auto pushed = decoder.push(chunk, [&](std::string_view payload) {
            // Empty Anthropic payloads are skipped, and so is "[DONE]", the end mark of the other
            // protocol, which is not JSON. The latter does not stop the transfer; the stream ends
            // when the server closes the reply.
            if (anthropic) {
                if (!payload.empty()) handle_anthropic_stream_event(acc, payload, sink);
            } else if (payload != "[DONE]") {
                handle_openai_stream_event(acc, payload, sink);
            }
        });
        if (!pushed) {
            framing_error = pushed.error().text();
            return false;
        }
        return true;
    };

    auto reply = http_send(*req);
    if (!reply) {
        if (reply.error().code() == kHttpAborted) {
            cancelled = true;
        } else {
            out.error = provider_error_from_transport(name, reply.error(),
                                                      provider.kind == ProviderKind::Local);
            return out;
        }
    } else if (!reply->success()) {
        // An error status that comes in after the user has cancelled counts as a cancel, so that
        // no error is shown, and no repeat made, for a call nobody waits for.
        if (!(cancel && cancel->raised())) {
            out.error = status_error(provider, *reply);
            return out;
        }
        cancelled = true;
    } else if (reply->aborted) {
        cancelled = true;
    } else if (framing_error) {
        out.error =
            ProviderError{ProviderErrorKind::Transport,
                          fmt::format("{} stream error: {}", name, *framing_error), std::nullopt};
        return out;
    } else if (reply->body_error && !cancelled) {
        // The last field hands on whether the read stalled: a connection that went silent must not
        // be treated like one that broke, as a stall ends the call without a repeat.
        out.error = ProviderError{ProviderErrorKind::Transport,
                                  fmt::format("{} stream error: {}", name, *reply->body_error),
                                  std::nullopt, reply->stalled};
        return out;
    }
    // Reached by finished and cancelled streams alike. After a cancel the content is what had
    // arrived, and the arguments of a tool call may be JSON cut off in the middle, so look at
    // `cancelled` before using them.
    StreamReply r;
    r.content = std::move(acc.content);
    r.finish_reason = acc.finish_reason.empty() ? "stop" : acc.finish_reason;
    r.cancelled = cancelled;
    r.tool_calls = anthropic ? collect_anthropic_tool_calls(acc) : collect_tool_calls(acc);
    out.reply = std::move(r);
    return out;
}

// Moves the strings out and empties the map, so a second call on the same accumulator gives an
// empty list. The map is ordered by index, which gives the calls their order even when their
// fragments came interleaved. An entry that never got a name is left out, as there is no function
// to run for it.
std::vector<ToolCallEntry> collect(StreamAccumulator& acc, bool empty_as_object) {
    std::vector<ToolCallEntry> out;
    for (auto& [index, call] : acc.tool_calls) {
        if (call.name.empty()) continue;
        ToolCallEntry e;
        e.id = std::move(call.id);
        e.type = "function";
        e.function.name = std::move(call.name);
        e.function.arguments =
            (empty_as_object && call.arguments.empty()) ? "{}" : std::move(call.arguments);
        out.push_back(std::move(e));
    }
    acc.tool_calls.clear();
    return out;
}

// Null when `j` is not an object or lacks the key, so lookups can be chained without checks of
// their own. The pointer leads into `j` and is good only while `j` lives unchanged.
const Json* member(const Json& j, std::string_view key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// Gives an empty string for a missing member as well as for one of another type; use `member`
// where the two must be told apart.
std::string text_member(const Json& j, std::string_view key) {
    const Json* v = member(j, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

Result<CompletionReply> parse_content_blocks(std::string_view text) {
    auto parsed = parse_messages_response(text);
    if (!parsed) return fail("Parse error: " + parsed.error().text());
    CompletionReply out;
    std::string answer;
    for (const auto& block : parsed->content) {
        const Json* type = member(block, "type");
        // The type check has to come before get_ref, which throws when the value is not a string.
        // Blocks without a readable type, and those of kinds not handled below, are skipped and do
        // not fail the reply.
        if (type == nullptr || !type->is_string()) continue;
        const auto& t = type->get_ref<const std::string&>();
        if (t == "text") {
            if (const Json* v = member(block, "text"); v && v->is_string()) {
                // Text blocks are joined with nothing between them: "Hel" and "lo" give "Hello".
                answer += v->get_ref<const std::string&>();
            }
        } else if (t == "tool_use") {
            ToolCallEntry e;
            e.id = text_member(block, "id");
            e.function.name = text_member(block, "name");
            const Json* input = member(block, "input");
            // The input arrives as a JSON value but ToolFunction keeps arguments as text, so it is
            // written out again: {"n": 1} becomes the string {"n":1}. A block without input gives
            // "{}".
            auto args = input ? dump_compact(*input) : Result<std::string>("{}");
            e.function.arguments = args ? *args : "{}";
            out.tool_calls.push_back(std::move(e));
        }
    }
    if (parsed->stop_reason) {
        // Renamed to the word the other protocol uses, so callers test for "tool_calls" only.
        // Other reasons, such as "end_turn", pass unchanged, and a missing one leaves the default
        // "stop".
        out.finish_reason =
            *parsed->stop_reason == "tool_use" ? "tool_calls" : *parsed->stop_reason;
    }
    if (!answer.empty()) out.content = std::move(answer);
    return out;
}

// The payload is read as a whole before anything is applied, so one that fails leaves the
// accumulator untouched. Text goes to the accumulator before the sink, which keeps the two in the
// same order.
void handle_openai_stream_event(StreamAccumulator& acc, std::string_view payload,
                                const PieceSink& on_piece) {
    auto chunk = parse_stream_chunk(payload);
    if (!chunk) return;
    for (auto& choice : chunk->choices) {
        if (choice.finish_reason) acc.finish_reason = *choice.finish_reason;
        if (choice.delta.content && !choice.delta.content->empty()) {
            acc.content += *choice.delta.content;
            on_piece(*choice.delta.content);
        }
        if (!choice.delta.tool_calls) continue;
        for (auto& d : *choice.delta.tool_calls) {
            // The index ties the fragments of one call together, and the first fragment creates
            // the entry. Id and name replace what was there, while arguments are appended: {"a":
            // followed by 1} at index 0 gives {"a":1}.
            auto& pending = acc.tool_calls[d.index];
            if (d.id) pending.id = *d.id;
            if (d.function) {
                if (d.function->name) pending.name = *d.function->name;
                if (d.function->arguments) pending.arguments += *d.function->arguments;
            }
        }
    }
}

void handle_anthropic_stream_event(StreamAccumulator& acc, std::string_view payload,
                                   const PieceSink& on_piece) {
    Json event;
    auto read = read_json_text(payload, [&](const JsonIn& in) -> Result<void> {
        event = in.json();
        return {};
    });
    if (!read) return;
    // Stays 0 when the event has no index or a negative one. The index counts content blocks of
    // all kinds, so with text in block 0 the tool calls sit at 1 and 2; the map copes with such
    // gaps.
    std::uint64_t index = 0;
    if (const Json* i = member(event, "index"); i && i->is_number_unsigned()) {
        index = i->get<std::uint64_t>();
    } else if (i && i->is_number_integer() && i->get<std::int64_t>() >= 0) {
        index = static_cast<std::uint64_t>(i->get<std::int64_t>());
    }
    const Json* type = member(event, "type");
    if (type == nullptr || !type->is_string()) return;
    const auto& t = type->get_ref<const std::string&>();
    if (t == "message_delta") {
        const Json* delta = member(event, "delta");
        const Json* reason = delta ? member(*delta, "stop_reason") : nullptr;
        if (reason && reason->is_string()) {
            const auto& r = reason->get_ref<const std::string&>();
            acc.finish_reason = r == "tool_use" ? "tool_calls" : r;
        }
    } else if (t == "content_block_start") {
        // Only a tool_use block opens an entry, with its id and name. Its arguments follow as
        // input_json_delta events under the same index and are appended below.
        const Json* block = member(event, "content_block");
        if (block && text_member(*block, "type") == "tool_use") {
            auto& pending = acc.tool_calls[index];
            pending.id = text_member(*block, "id");
            pending.name = text_member(*block, "name");
        }
    } else if (t == "content_block_delta") {
        const Json* delta = member(event, "delta");
        if (delta == nullptr) return;
        const std::string delta_type = text_member(*delta, "type");
        if (delta_type == "input_json_delta") {
            if (const Json* part = member(*delta, "partial_json"); part && part->is_string()) {
                acc.tool_calls[index].arguments += part->get_ref<const std::string&>();
            }
        } else if (delta_type == "text_delta") {
            if (const Json* text = member(*delta, "text");
                text && text->is_string() && !text->get_ref<const std::string&>().empty()) {
                acc.content += text->get_ref<const std::string&>();
                on_piece(text->get_ref<const std::string&>());
            }
        }
    }
}

std::vector<ToolCallEntry> collect_tool_calls(StreamAccumulator& acc) {
    return collect(acc, false);
}

std::vector<ToolCallEntry> collect_anthropic_tool_calls(StreamAccumulator& acc) {
    return collect(acc, true);
}

Result<CompletionReply> chat_completion(const ActiveProvider& provider,
                                        const std::vector<WireMessage>& messages,
                                        const ChatRequestOptions& options) {
    // Refused before any request is made; the last argument tells the check whether the call
    // streams.
    TRY(check_request_capabilities(provider.kind, provider.model, options.json_mode, false));
    auto outcome = run_with_retry<CompletionReply>(
        policy_for(options), [&] { return completion_attempt(provider, messages, options); });
    if (!outcome) return fail(redact_key(outcome.error().message, provider.api_key));
    return std::move(*outcome);
}

Result<StreamReply> chat_completion_stream(const ActiveProvider& provider,
                                           const std::vector<WireMessage>& messages,
                                           const ChatRequestOptions& options,
                                           const StreamCancelFlag& cancel,
                                           const PieceSink& on_piece) {
    TRY(check_request_capabilities(provider.kind, provider.model, options.json_mode, true));
    const RetryPolicy policy = policy_for(options);
    bool piece_delivered = false;
    // Notes that text has gone out, even when the caller gave no sink. Tool call fragments do not
    // pass here, so a stream that broke after fragments alone can still be repeated.
    const PieceSink wrapped = [&](std::string_view piece) {
        piece_delivered = true;
        if (on_piece) on_piece(piece);
    };
    std::uint32_t attempt = 0;
    for (;;) {
        // Checked at the top of each round, which covers a flag raised before the call as well as
        // one raised during the wait at the end of the loop.
        if (cancel && cancel->raised()) {
            StreamReply nothing;
            nothing.cancelled = true;
            return nothing;
        }
        auto result = stream_attempt(provider, messages, options, cancel, wrapped);
        if (result.reply) return std::move(*result.reply);
        const ProviderError& error = *result.error;
        // A repeat would write the answer from its beginning again, after text the caller already
        // holds, so the error is final from the first piece on.
        if (piece_delivered) return fail(redact_key(error.message, provider.api_key));
        // Raised before the delay is asked for, so the first failure asks with 1. No delay means
        // no further attempt, and the error goes to the caller.
        ++attempt;
        const auto delay = retry_delay(error, policy, attempt);
        if (!delay) return fail(redact_key(error.message, provider.api_key));
        log_retry(attempt, *delay, redact_key(error.message, provider.api_key));
        retry_sleep(*delay, cancel.get());
    }
}

}  // namespace vellumora::llm
