#include "core/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include "core/text.hpp"

namespace vellumora {

struct Regex::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() {
        if (context) pcre2_match_context_free(context);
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

RegexOutcome run_match(const pcre2_code* code, pcre2_match_context* context, std::string_view text,
                       std::size_t start, std::uint32_t options, pcre2_match_data* md,
                       RegexMatch& out) {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                               options, md, context);
    if (rc == PCRE2_ERROR_NOMATCH) return RegexOutcome::NoMatch;
    if (rc < 0) return RegexOutcome::Undecided;
    const std::uint32_t pairs = pcre2_get_ovector_count(md);
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    out.spans.assign(pairs, {RegexMatch::kUnset, RegexMatch::kUnset});
    for (std::uint32_t i = 0; i < pairs; ++i) {
        if (ov[2 * i] == PCRE2_UNSET) continue;
        out.spans[i] = {static_cast<std::size_t>(ov[2 * i]),
                        static_cast<std::size_t>(ov[2 * i + 1])};
    }
    return RegexOutcome::Match;
}

}  // namespace

std::string_view RegexMatch::group(std::string_view text, std::size_t i) const {
    if (i >= spans.size() || spans[i].first == kUnset) return {};
    return text.substr(spans[i].first, spans[i].second - spans[i].first);
}

Result<Regex> Regex::compile(std::string_view pattern, std::uint32_t budget) {
    auto c = std::make_shared<Compiled>();
    int error = 0;
    PCRE2_SIZE offset = 0;
    c->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                            PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    if (!c->code) return fail(fmt::format("{} at offset {}", pcre2_message(error), offset));
    // Without a JIT the interpreter serves; both honour the budget.
    (void)pcre2_jit_compile(c->code, PCRE2_JIT_COMPLETE);
    c->context = pcre2_match_context_create(nullptr);
    if (!c->context) return fail("out of memory");
    pcre2_set_match_limit(c->context, budget);
    pcre2_set_depth_limit(c->context, budget);
    return Regex(std::move(c));
}

RegexOutcome Regex::search(std::string_view text, std::size_t start, RegexMatch& out) const {
    if (start > text.size()) return RegexOutcome::NoMatch;
    MatchData md(compiled->code);
    if (!md.data) return RegexOutcome::Undecided;
    return run_match(compiled->code, compiled->context, text, start, 0, md.data, out);
}

RegexOutcome Regex::matches(std::string_view text) const {
    RegexMatch m;
    return search(text, 0, m);
}

RegexOutcome Regex::for_each_match(std::string_view text,
                                   const std::function<void(const RegexMatch&)>& each) const {
    MatchData md(compiled->code);
    if (!md.data) return RegexOutcome::Undecided;
    // The first search checks the whole text's encoding; later ones start on a character
    // boundary of the checked text.
    std::uint32_t options = 0;
    std::size_t pos = 0;
    bool any = false;
    RegexMatch m;
    while (pos <= text.size()) {
        const auto r = run_match(compiled->code, compiled->context, text, pos, options, md.data, m);
        if (r == RegexOutcome::Undecided) return r;
        if (r == RegexOutcome::NoMatch) break;
        options = PCRE2_NO_UTF_CHECK;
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
