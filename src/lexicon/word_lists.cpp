/*
 * Cuts tab-separated word lists into lines and fields and turns a line of word, part of speech and
 * level into rows. list_data_lines and split_tabs return views into the caller's text, which has
 * to outlive them; cefrj_rows builds on split_tabs.
 */
#include "lexicon/word_lists.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::lexicon {
namespace {

// Compares exact lower-case names, so the caller lower-cases and trims first; other names pass
// through unchanged.
std::string map_cefrj_pos(std::string pos) {
    if (pos == "be-verb" || pos == "do-verb" || pos == "have-verb") return "auxiliary verb";
    if (pos == "interjection") return "exclamation";
    if (pos == "infinitive-to") return "infinitive marker";
    if (pos == "modal auxiliary") return "modal verb";
    return pos;
}

}  // namespace

std::vector<std::string_view> list_data_lines(std::string_view list) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    bool header = true;
    while (at <= list.size()) {
        auto nl = list.find('\n', at);
        if (nl == std::string_view::npos) nl = list.size();
        auto line = list.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = nl + 1;
        // The first line is dropped as the header whatever it holds, even when blank.
        if (header) {
            header = false;
        } else if (!trim_unicode(line).empty()) {
            // Kept untrimmed, because a tab at either end marks an empty field.
            out.push_back(line);
        }
        if (nl == list.size()) break;
    }
    return out;
}

// Empty fields are kept: "a", two tabs and "b" give three fields, and an empty line gives one.
std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (true) {
        auto t = line.find('\t', at);
        if (t == std::string_view::npos) {
            out.push_back(line.substr(at));
            return out;
        }
        out.push_back(line.substr(at, t - at));
        at = t + 1;
    }
}

// The first field may hold several forms: "Colour/color" gives "colour" with the first mark and
// "color" without it, both with the same part of speech and level. Repeated and empty later forms
// are skipped.
std::vector<CefrjRow> cefrj_rows(std::string_view line) {
    std::vector<CefrjRow> out;
    const auto fields = split_tabs(line);
    if (fields.size() < 3) return out;
    const auto pos = map_cefrj_pos(to_lower_unicode(trim_unicode(fields[1])));
    const auto cefr = to_lower_unicode(trim_unicode(fields[2]));
    if (cefr.empty()) return out;
    std::string_view head = fields[0];
    bool first = true;
    while (true) {
        const auto slash = head.find('/');
        auto word = to_lower_unicode(trim_unicode(head.substr(0, slash)));
        const bool seen =
            std::any_of(out.begin(), out.end(), [&](const CefrjRow& r) { return r.word == word; });
        // An empty first form leaves the line without the word the import has always taken.
        if (first && word.empty()) return out;
        if (!word.empty() && !seen) out.push_back({std::move(word), pos, cefr, first});
        first = false;
        if (slash == std::string_view::npos) break;
        head.remove_prefix(slash + 1);
    }
    return out;
}

}  // namespace vellumora::lexicon
