#pragma once
// What every caller of a language model shares about the model it talks to: which local models
// write their reasoning between "<think>" and "</think>" and how that is split off a reply, the
// default sampling temperature, whether the model can call tools; and the one registry of the
// cancel flags of streamed replies, through which llm_cancel_stream stops a stream.
//
// Pure, apart from the registry, whose lock is held only for one lookup, insertion or removal.
// Safe from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "llm/llm_provider.hpp"

namespace vellumora::llm {

// True when the lower-cased model text (for the local kind the file's whole path) holds "qwen",
// "qwq" or "deepseek-r".
[[nodiscard]] bool is_reasoning_family(std::string_view model);
// 0.8 for "hermes" (tested first), 0.6 for a reasoning family, else 0.7.
[[nodiscard]] float local_model_temperature(std::string_view model);
// 0.7 for every cloud kind; local_model_temperature of the model for the local kind.
[[nodiscard]] float default_temperature(const ActiveProvider& provider);
[[nodiscard]] bool is_reasoning_model(const ActiveProvider& provider);
[[nodiscard]] bool supports_tool_calling(const ActiveProvider& provider);

struct ThinkSplit {
    std::optional<std::string> thinking;  // the non-empty blocks joined with "\n\n"
    std::string answer;                   // the rest, trimmed
};

[[nodiscard]] ThinkSplit split_think_blocks(std::string_view text);
// split_think_blocks for the local kind; a cloud reply is only trimmed (tags stay in it).
[[nodiscard]] ThinkSplit strip_think_blocks(const ActiveProvider& provider, std::string_view text);

// A stream's cancel flag: raised by llm_cancel_stream (or the voice session's interrupt), read
// by the streaming call, which it also wakes from a stalled read.
using StreamCancelFlag = std::shared_ptr<AbortSignal>;

// The registry of the flags of the streams that run, by the request id the front end chose: a
// state object of the language-model area.
class StreamCancelRegistry {
  public:
    // A fresh flag stored under `request_id`, replacing (and dropping) an older one.
    [[nodiscard]] StreamCancelFlag register_stream(const std::string& request_id);
    // Removes the entry while it still holds `flag`, the one this stream registered: a second
    // stream of the same id that replaced it keeps its entry, so it can still be cancelled after
    // the first has ended. The flag lives on while others hold it.
    void unregister_stream(const std::string& request_id, const StreamCancelFlag& flag);
    // Raises the flag of `request_id`; an id that is not registered changes nothing.
    void cancel_stream(const std::string& request_id);

  private:
    std::mutex lock;
    std::map<std::string, StreamCancelFlag, std::less<>> flags;
};

}  // namespace vellumora::llm
