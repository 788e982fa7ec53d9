#include "core/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"

namespace vellumora {

struct Regex::Compiled {
    pcre2_code* code = nullptr;
    // The pattern behind "(?s:.)*", matched anchored by the automaton: whether a long text holds
    // a match anywhere, in one pass.
    pcre2_code* anywhere = nullptr;
    pcre2_match_context* context = nullptr;
    bool jit = false;

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() {
        if (context) pcre2_match_context_free(context);
        if (anywhere) pcre2_code_free(anywhere);
        if (code) pcre2_code_free(code);
    }
};

namespace {

struct MatchData {
    explicit MatchData(const pcre2_code* code)
        : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    ~MatchData() {
        if (data) pcre2_match_data_free(data);
    }
    pcre2_match_data* data;
};

std::string pcre2_message(int code) {
    PCRE2_UCHAR msg[256];
    if (pcre2_get_error_message(code, msg, sizeof msg) < 0) return fmt::format("error {}", code);
    return reinterpret_cast<const char*>(msg);
}

// One search from `start`. A short text known to be valid goes straight to the JIT; a long one
// to the interpreter, within the budget.
RegexOutcome run_match(const Regex::Compiled& c, std::string_view text, std::size_t start,
                       bool valid, pcre2_match_data* md, RegexMatch* out) {
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const bool short_text = text.size() <= Regex::kJitTextBytes;
    int rc = 0;
    if (short_text && valid && c.jit) {
        rc = pcre2_jit_match(c.code, subject, text.size(), start, 0, md, c.context);
    } else {
        std::uint32_t options = valid ? PCRE2_NO_UTF_CHECK : 0;
        if (!short_text) options |= PCRE2_NO_JIT;
        rc = pcre2_match(c.code, subject, text.size(), start, options, md, c.context);
    }
    if (rc == PCRE2_ERROR_NOMATCH) return RegexOutcome::NoMatch;
    if (rc < 0) return RegexOutcome::Undecided;
    if (out) {
        const std::uint32_t pairs = pcre2_get_ovector_count(md);
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        out->spans.assign(pairs, {RegexMatch::kUnset, RegexMatch::kUnset});
        for (std::uint32_t i = 0; i < pairs; ++i) {
            if (ov[2 * i] == PCRE2_UNSET) continue;
            out->spans[i] = {static_cast<std::size_t>(ov[2 * i]),
                             static_cast<std::size_t>(ov[2 * i + 1])};
        }
    }
    return RegexOutcome::Match;
}

// Whether a long text holds a match anywhere: the automaton keeps every way the pattern can go
// at once, so one pass over the text decides whatever the text is. Undecided when a small
// workspace does not hold them all, which a pattern of nested repeats soon fills.
RegexOutcome run_anywhere(const Regex::Compiled& c, std::string_view text, bool valid,
                          pcre2_match_data* md) {
    constexpr std::size_t kWorkspace = 1000;
    std::vector<int> workspace(kWorkspace);
    std::uint32_t options = PCRE2_ANCHORED | PCRE2_DFA_SHORTEST;
    if (valid) options |= PCRE2_NO_UTF_CHECK;
    const int rc =
        pcre2_dfa_match(c.anywhere, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                        options, md, c.context, workspace.data(), workspace.size());
    if (rc == PCRE2_ERROR_NOMATCH) return RegexOutcome::NoMatch;
    if (rc < 0) return RegexOutcome::Undecided;
    return RegexOutcome::Match;
}

}  // namespace

std::string_view RegexMatch::group(std::string_view text, std::size_t i) const {
    if (i >= spans.size() || spans[i].first == kUnset) return {};
    return text.substr(spans[i].first, spans[i].second - spans[i].first);
}

Result<Regex> Regex::compile(std::string_view pattern, Anchoring anchoring, std::uint32_t budget) {
    auto c = std::make_shared<Compiled>();
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
    if (anchoring == Anchoring::AtStart) options |= PCRE2_ANCHORED;
    c->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                            &error, &offset, nullptr);
    if (!c->code) return fail(fmt::format("{} at offset {}", pcre2_message(error), offset));
    if (anchoring == Anchoring::Anywhere) {
        const std::string behind = "(?s:.)*(?:" + std::string(pattern) + ")";
        c->anywhere = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(behind.data()), behind.size(),
                                    options, &error, &offset, nullptr);
    }
    // Without a JIT the interpreter serves every text.
    c->jit = pcre2_jit_compile(c->code, PCRE2_JIT_COMPLETE) == 0;
    c->context = pcre2_match_context_create(nullptr);
    if (!c->context) return fail("out of memory");
    pcre2_set_match_limit(c->context, budget);
    pcre2_set_depth_limit(c->context, budget);
    return Regex(std::move(c));
}

RegexOutcome Regex::search(std::string_view text, std::size_t start, RegexMatch& out,
                           RegexText kind) const {
    if (start > text.size()) return RegexOutcome::NoMatch;
    MatchData md(compiled->code);
    if (!md.data) return RegexOutcome::Undecided;
    return run_match(*compiled, text, start, kind == RegexText::Valid, md.data, &out);
}

RegexOutcome Regex::matches(std::string_view text, RegexText kind) const {
    MatchData md(compiled->code);
    if (!md.data) return RegexOutcome::Undecided;
    // The automaton first; where it gives up, the interpreter within its budget.
    if (text.size() > kJitTextBytes && compiled->anywhere) {
        const auto r = run_anywhere(*compiled, text, kind == RegexText::Valid, md.data);
        if (r != RegexOutcome::Undecided) return r;
    }
    return run_match(*compiled, text, 0, kind == RegexText::Valid, md.data, nullptr);
}

RegexOutcome Regex::matches_from_any(std::string_view text, std::span<const std::size_t> starts,
                                     RegexText kind) const {
    MatchData md(compiled->code);
    if (!md.data) return RegexOutcome::Undecided;
    // Once the first search has checked the text, the others need not.
    bool valid = kind == RegexText::Valid;
    for (const std::size_t pos : starts) {
        if (pos > text.size()) continue;
        const auto r = run_match(*compiled, text, pos, valid, md.data, nullptr);
        if (r != RegexOutcome::NoMatch) return r;
        valid = true;
    }
    return RegexOutcome::NoMatch;
}

RegexOutcome Regex::for_each_match(std::string_view text,
                                   const std::function<void(const RegexMatch&)>& each,
                                   RegexText kind) const {
    MatchData md(compiled->code);
    if (!md.data) return RegexOutcome::Undecided;
    bool valid = kind == RegexText::Valid;
    std::size_t pos = 0;
    bool any = false;
    RegexMatch m;
    while (pos <= text.size()) {
        const auto r = run_match(*compiled, text, pos, valid, md.data, &m);
        if (r == RegexOutcome::Undecided) return r;
        if (r == RegexOutcome::NoMatch) break;
        // The first search checked the whole text; later ones start on its character
        // boundaries.
        valid = true;
        any = true;
        each(m);
        if (m.end() > m.begin()) {
            pos = m.end();
        } else {
            std::size_t maximal = 0;
            const std::size_t n =
                m.begin() < text.size() ? utf8_sequence_length(text, m.begin(), maximal) : 1;
            pos = m.begin() + (n == 0 ? maximal : n);
        }
    }
    return any ? RegexOutcome::Match : RegexOutcome::NoMatch;
}

}  // namespace vellumora
