#include "agent/command_text.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::agent {

CommandStarts command_starts_of(std::string_view pattern) {
    if (pattern.starts_with("(?i)")) pattern.remove_prefix(4);
    if (pattern.starts_with(R"((?:^|[;&|]+\s*|\n))")) return CommandStarts::SeparatorRuns;
    if (pattern.starts_with(R"((?:^|[;&|]\s*|\n))")) return CommandStarts::EachSeparator;
    return CommandStarts::Anywhere;
}

namespace {

bool is_separator(char c) { return c == ';' || c == '&' || c == '|'; }

}  // namespace

CommandText::CommandText(std::string_view command) {
    if (is_valid_utf8(command)) {
        view = command;
    } else {
        repaired = to_valid_utf8(command);
        view = repaired;
    }
    std::string lower(view);
    bool ascii = true;
    each_start.push_back(0);
    run_start.push_back(0);
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char& c = lower[i];
        if (c & 0x80) ascii = false;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        if (!is_separator(c) && c != '\n') continue;
        // A match that could begin here could begin at the character before as well when that
        // one's group takes this one in: "\s*" after a separator or a line feed takes the line
        // feeds that follow, and "[;&|]+" a whole run of separators.
        const char before = i > 0 ? view[i - 1] : ' ';
        if (c == '\n' && (is_separator(before) || before == '\n')) continue;
        each_start.push_back(i);
        if (!is_separator(before)) run_start.push_back(i);
    }
    if (ascii) ascii_lower = std::move(lower);
}

std::string CommandText::lowered() const {
    return ascii_lower ? *ascii_lower : to_lower_unicode(view);
}

bool CommandText::may_hold(std::span<const std::string_view> words) const {
    if (!ascii_lower) return true;
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
        return ascii_lower->find(w) != std::string::npos;
    });
}

RegexOutcome CommandText::search(const Regex& re, const Regex* at_starts,
                                 CommandStarts starts) const {
    // Long texts go to the interpreter, whose one budget bounds the whole search.
    if (at_starts == nullptr || starts == CommandStarts::Anywhere ||
        view.size() > Regex::kJitTextBytes) {
        return re.matches(view, RegexText::Valid);
    }
    return at_starts->matches_from_any(
        view, starts == CommandStarts::SeparatorRuns ? run_start : each_start, RegexText::Valid);
}

RegexOutcome CommandText::for_each_match(const Regex& re,
                                         const std::function<void(const RegexMatch&)>& each) const {
    return re.for_each_match(view, each, RegexText::Valid);
}

}  // namespace vellumora::agent
