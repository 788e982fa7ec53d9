/*
 * Steers an agent turn towards an answer within its limit of tool rounds and words the result when
 * it ends early. For a round, the system message gets a budget notice, the tools are withheld near
 * the limit, and older tool results give way to short notices while their estimated tokens exceed
 * the budget. The other functions add notes to an answer that was cut off or interrupted, or sum
 * up the tools that ran.
 */
#include "agent/round_budget.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "agent/parking.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::agent {
namespace {

// Both advices start with a space because the notice puts them directly after "used."
constexpr std::string_view kWindDown =
    " Wind down: batch the calls you still need, assume rather than check, and get to an "
    "answer. The final round offers no tools at all.";
constexpr std::string_view kLastRound =
    " This is the last round that can call a tool \u2014 the next one is answer-only, so give "
    "the user your best answer from what you already have.";

llm::WireMessage* first_system(std::vector<llm::WireMessage>& messages) {
    for (auto& m : messages) {
        if (m.role == "system") return &m;
    }
    return nullptr;
}

// Korean, Chinese and Japanese ranges, bounds included, whose characters estimate_tokens counts as
// one token each. Characters above U+FFFF are not among them.
bool counts_as_one(char32_t c) {
    return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x3400 && c <= 0x9FFF) ||
           (c >= 0x3000 && c <= 0x30FF) || (c >= 0x1100 && c <= 0x11FF) ||
           (c >= 0xF900 && c <= 0xFAFF);
}

std::size_t tool_message_tokens(const llm::WireMessage& m) {
    return 4 + (m.content ? estimate_tokens(*m.content) : 0);
}

// The message's estimate, made once and kept with it.
std::size_t kept_tokens(llm::WireMessage& m) {
    // The kept number does not follow changes of the content: code that replaces the content must
    // reset the estimate, as compact_tool_results does.
    if (!m.token_estimate) m.token_estimate = tool_message_tokens(m);
    return *m.token_estimate;
}

}  // namespace

// Gives a copy, which stays intact while apply_round_budget_notice rewrites that message. It has
// to be taken before the first notice, or the notice would become part of the base.
std::string base_system_prompt(const std::vector<llm::WireMessage>& messages) {
    for (const auto& m : messages) {
        if (m.role == "system") return m.content.value_or("");
    }
    return {};
}

// Writes the message anew from `base` each time, so notices do not pile up. With a limit of 10,
// round 4 gets the bare prompt, rounds 5 to 8 the wind-down advice and round 9 the last-round
// advice.
void apply_round_budget_notice(std::vector<llm::WireMessage>& messages, std::string_view base,
                               std::size_t round, std::size_t limit) {
    llm::WireMessage* system = first_system(messages);
    if (!system) return;
    if (limit == 0 || static_cast<double>(limit) * 0.5 > static_cast<double>(round)) {
        system->content = std::string(base);
        return;
    }
    // The numbers are unsigned: without the test, a round past the limit would wrap to a huge
    // remainder and pick the wrong advice.
    const std::size_t remaining = round > limit ? 0 : limit - round;
    const std::string_view advice = remaining < 2 ? kLastRound : kWindDown;
    system->content = fmt::format("{}\n\n[Turn budget: {} of {} tool rounds used.{}]", base, round,
                                  limit, advice);
}

// With a limit of 10, rounds 0 to 8 get the tools; a limit of 0 or 1 offers none. Adding to
// `round` avoids limit - 1, which would wrap at 0.
std::optional<Json> tools_for_round(const std::optional<Json>& tools, std::size_t round,
                                    std::size_t limit) {
    if (round + 1 >= limit) return std::nullopt;
    return tools;
}

// `n` counts all characters and `c` those worth a whole token; the others go four to a token,
// rounded up. "hello" gives (5 + 3) / 4 = 2, and three Hangul syllables with two letters give 3 +
// (2 + 3) / 4 = 4.
std::size_t estimate_tokens(std::string_view text) {
    std::size_t n = 0;
    std::size_t c = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        ++n;
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t maximal = 1;
        const std::size_t len = utf8_sequence_length(text, i, maximal);
        if (len == 0) {  // an ill-formed sequence counts as one other character
            // The lower bound of 1 makes sure the loop moves on.
            i += std::max<std::size_t>(maximal, 1);
            continue;
        }
        // The mask keeps the payload bits of the lead byte: for a length of 3 it is 0x0F, so 0xE2
        // gives 2. Each following byte adds six bits.
        char32_t ch = b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            ch = (ch << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (counts_as_one(ch)) ++c;
        i += len;
    }
    return c + (n - c + 3) / 4;
}

// Replaces the oldest results first and stops once the total fits. The newest `keep` tool messages
// are left alone, so the total can stay above the budget. Returns how many were replaced.
std::size_t compact_tool_results(std::vector<llm::WireMessage>& messages,
                                 const ParkedResults& parked, std::size_t budget,
                                 std::size_t keep) {
    // Each message is estimated once in its life (the estimate stays with it, from round to
    // round); the total is kept up to date as messages are replaced, which is the same as
    // estimating all of them again before each replacement.
    std::vector<std::size_t> candidates;
    std::size_t size = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].role != "tool") continue;
        candidates.push_back(i);
        size += kept_tokens(messages[i]);
    }
    // The second test also keeps the subtraction below from wrapping.
    if (size <= budget || candidates.size() <= keep) return 0;
    candidates.resize(candidates.size() - keep);
    std::size_t replaced = 0;
    for (std::size_t i : candidates) {
        if (size <= budget) break;
        auto& m = messages[i];
        if (!m.tool_call_id) continue;
        auto notice = parked.earlier_result_notice(*m.tool_call_id);
        // A result that was never parked must stay, since nothing could bring it back; one already
        // replaced in an earlier round is not counted again.
        if (!notice || m.content == *notice) continue;
        // The first loop gave every candidate an estimate, so there is a value to read. With a
        // total of 9,000, replacing 2,000 tokens by a notice of 40 leaves 7,040.
        const std::size_t before = *m.token_estimate;
        m.content = std::move(*notice);
        m.token_estimate.reset();
        size = size - before + kept_tokens(m);
        ++replaced;
    }
    return replaced;
}

// Notes may open with line breaks that set them off from the answer. After a blank answer these
// are dropped, together with the answer's own whitespace.
std::string append_note(std::string_view answer, std::string_view note) {
    if (trim_unicode(answer).empty()) {
        std::size_t i = 0;
        while (i < note.size() && is_ascii_space(note[i])) ++i;
        return std::string(note.substr(i));
    }
    std::string out(answer);
    out += note;
    return out;
}

std::string append_length_cutoff_note(std::string_view answer, std::string_view finish_reason) {
    if (finish_reason == "length" || finish_reason == "max_tokens") {
        return append_note(answer, kLengthCutoffNote);
    }
    return std::string(answer);
}

std::string round_limit_notice(std::size_t limit) {
    return fmt::format(
        "\n\n[This turn used all {} tool rounds without reaching an answer. The steps it did run "
        "are listed above \u2014 ask again in smaller pieces, or narrow the request.]",
        limit);
}

// Tools appear in the order of their first call: a, b, a gives "a x2, b". The names are views into
// `log`, which outlives them here.
std::string tool_run_summary(std::span<const ToolLogEntry> log) {
    if (log.empty()) return "none";
    std::vector<std::pair<std::string_view, std::size_t>> counts;
    for (const auto& e : log) {
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& p) { return p.first == e.tool; });
        if (it == counts.end()) {
            counts.emplace_back(e.tool, 1);
        } else {
            ++it->second;
        }
    }
    std::string out;
    for (const auto& [name, n] : counts) {
        if (!out.empty()) out += ", ";
        out += name;
        if (n > 1) out += fmt::format(" x{}", n);
    }
    return out;
}

// If no tool ran, the error passes through unchanged. Otherwise the steps already done must not be
// lost: an interactive turn succeeds with its interim text, a note and the log, and any other
// fails with the tools named in the error.
Result<AgentChatReply> provider_failure_outcome(std::string_view error, std::size_t rounds,
                                                std::string_view interim,
                                                std::vector<ToolLogEntry> log, bool interactive) {
    if (log.empty()) return fail(std::string(error));
    if (interactive) {
        const std::string note = fmt::format(
            "\n\n[The provider failed after {} tool {}, so this turn stopped early: {} The steps "
            "that did run are listed above.]",
            rounds, rounds == 1 ? "round" : "rounds", error);
        return AgentChatReply{append_note(interim, note), std::nullopt, std::move(log)};
    }
    return fail(fmt::format("{} Tools run before it failed: {}", error, tool_run_summary(log)));
}

}  // namespace vellumora::agent
