/*
 * Separates a model's reasoning from its answer, picks sampling temperatures by model name, and
 * keeps the flags that cancel running streams. strip_think_blocks hands local replies to
 * split_think_blocks, which walks the text once from left to right, collecting blocks and answer
 * parts separately. The registry's methods share one map under one mutex: a stream registers, may
 * be cancelled by id from another thread, and unregisters with the flag it was given.
 */
#include "llm/reasoning.hpp"

#include <vector>

#include "core/text.hpp"
#include "llm/model_catalog.hpp"

namespace vellumora::llm {
namespace {

constexpr std::string_view kOpen = "<think>";
constexpr std::string_view kClose = "</think>";

// Unicode-aware trim of the start only: drops leading white space characters.
std::string_view skip_leading_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t maximal = 1;
        const std::size_t n = utf8_sequence_length(s, i, maximal);
        // A zero length ends the trim, so bytes that do not form a character stay in the text
        // instead of being skipped.
        if (n == 0) break;
        char32_t c = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(s.data() + i);
        if (n == 1) {
            c = p[0];
        } else if (n == 2) {
            // The masks keep only the payload bits: bytes C2 A0 give (0x02 << 6) | 0x20 = 0xA0,
            // the no-break space.
            c = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        } else if (n == 3) {
            c = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        } else {
            c = ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                (p[3] & 0x3F);
        }
        if (!is_unicode_space(c)) break;
        i += n;
    }
    return s.substr(i);
}

}  // namespace

bool is_reasoning_family(std::string_view model) {
    const std::string lower = ascii_lower(model);
    return lower.find("qwen") != std::string::npos || lower.find("qwq") != std::string::npos ||
           lower.find("deepseek-r") != std::string::npos;
}

float local_model_temperature(std::string_view model) {
    // The order decides for mixed names: a path holding both "hermes" and "qwen" gets 0.8, not
    // 0.6.
    if (ascii_lower(model).find("hermes") != std::string::npos) return 0.8f;
    if (is_reasoning_family(model)) return 0.6f;
    return 0.7f;
}

float default_temperature(const ActiveProvider& provider) {
    if (provider.kind != ProviderKind::Local) return 0.7f;
    return local_model_temperature(provider.model);
}

bool is_reasoning_model(const ActiveProvider& provider) {
    return provider.kind == ProviderKind::Local && is_reasoning_family(provider.model);
}

bool supports_tool_calling(const ActiveProvider& provider) {
    return check_model_capability(provider.kind, provider.model, RequiredCapability::ToolCalling)
        .has_value();
}

ThinkSplit split_think_blocks(std::string_view text) {
    std::string_view rest = skip_leading_space(text);
    std::vector<std::string> pieces;
    std::string answer;
    const auto first_close = rest.find(kClose);
    // A reply may begin inside its reasoning, with no opening tag: "plan</think>Hi" gives the
    // thinking "plan" and the answer "Hi". When an opening tag comes before the first closing one,
    // the loop below handles the pair.
    if (first_close != std::string_view::npos &&
        rest.substr(0, first_close).find(kOpen) == std::string_view::npos) {
        pieces.push_back(trim_unicode(rest.substr(0, first_close)));
        rest = skip_leading_space(rest.substr(first_close + kClose.size()));
    }
    for (;;) {
        const auto open = rest.find(kOpen);
        const auto close = rest.find(kClose);
        // An unclosed block, or a closing tag ahead of the next opening one, ends the split; the
        // remaining text goes into the answer with its tags.
        if (open == std::string_view::npos || close == std::string_view::npos || open > close) {
            break;
        }
        answer.append(rest.substr(0, open));
        pieces.push_back(
            trim_unicode(rest.substr(open + kOpen.size(), close - open - kOpen.size())));
        // Space after a block is dropped but space before it is kept, so "A <think>x</think> B"
        // becomes "A B".
        rest = skip_leading_space(rest.substr(close + kClose.size()));
    }
    answer.append(rest);
    ThinkSplit out;
    std::string thinking;
    for (const auto& p : pieces) {
        if (p.empty()) continue;
        if (!thinking.empty()) thinking += "\n\n";
        thinking += p;
    }
    // When every block is blank, thinking stays empty as an optional and does not hold an empty
    // string.
    if (!thinking.empty()) out.thinking = std::move(thinking);
    out.answer = trim_unicode(answer);
    return out;
}

ThinkSplit strip_think_blocks(const ActiveProvider& provider, std::string_view text) {
    if (provider.kind == ProviderKind::Local) return split_think_blocks(text);
    return ThinkSplit{std::nullopt, trim_unicode(text)};
}

StreamCancelFlag StreamCancelRegistry::register_stream(const std::string& request_id) {
    auto flag = std::make_shared<AbortSignal>();
    std::scoped_lock guard(lock);
    flags[request_id] = flag;
    return flag;
}

void StreamCancelRegistry::unregister_stream(const std::string& request_id,
                                             const StreamCancelFlag& flag) {
    // Declared before the guard, so it is destroyed after the mutex is released.
    StreamCancelFlag dropped;
    std::scoped_lock guard(lock);
    if (auto it = flags.find(request_id); it != flags.end() && it->second == flag) {
        dropped = std::move(it->second);
        flags.erase(it);
    }
}

void StreamCancelRegistry::cancel_stream(const std::string& request_id) {
    std::scoped_lock guard(lock);
    // The flag is raised with the mutex held, so nothing that raise() runs may call back into this
    // registry.
    if (auto it = flags.find(request_id); it != flags.end()) it->second->raise();
}

}  // namespace vellumora::llm
