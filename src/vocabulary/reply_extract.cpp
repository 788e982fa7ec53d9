/*
 * Gets usable content out of the text a language model replies with: JSON candidates in one path,
 * a sentence with a marked word in the other. For JSON, the reply is trimmed, freed of code fences
 * and searched for a braced object, and the results are listed in the order to try them. Those
 * candidates are views into the caller's text, which must outlive them. The marked sentence is
 * returned as owned strings instead.
 */
#include "vocabulary/reply_extract.hpp"

#include <filesystem>

#include "core/text.hpp"
#include "llm/local_server.hpp"
#include "llm/reasoning.hpp"

namespace vellumora::vocabulary {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

// The code point at s[i] and its length, or length 0 for an ill-formed sequence.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
    std::size_t maximal = 1;
    len = utf8_sequence_length(s, i, maximal);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + i);
    // The masks drop the UTF-8 marker bits and keep the payload: C3 A9 gives (0x03 << 6) | 0x29 =
    // 0xE9. The bytes are not checked here, the length from utf8_sequence_length is relied on.
    switch (len) {
        case 1:
            return p[0];
        case 2:
            return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        case 3:
            return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        case 4:
            return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                   (p[3] & 0x3Fu);
        default:
            return 0;
    }
}

// Counts without overlap, so "[[[" holds one "[[" and "[[[[" two. The needle must not be empty, or
// the search would never advance.
std::size_t count_occurrences(std::string_view s, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = s.find(needle); at != std::string_view::npos;
         at = s.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

void remove_all(std::string& s, std::string_view needle) {
    // The search resumes at the cut itself because the following text has moved down to it. An
    // empty needle would loop forever here too.
    for (auto at = s.find(needle); at != std::string::npos; at = s.find(needle, at)) {
        s.erase(at, needle.size());
    }
}

// Splits at runs of Unicode white space and joins the pieces with single spaces.
std::string collapse_space(std::string_view s) {
    std::string out;
    bool pending_space = false;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 0;
        const char32_t c = code_point_at(s, i, len);
        if (len == 0) {
            // An ill-formed byte is copied unchanged as a piece of length 1; with length 0 the
            // loop would stand still.
            len = 1;
        } else if (is_unicode_space(c)) {
            // The space is only remembered here and written when the next visible character comes,
            // which drops leading and trailing runs: "  a \t b " becomes "a b".
            pending_space = !out.empty();
            i += len;
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

std::string strip_think_tags(std::string_view reply) {
    return llm::split_think_blocks(reply).answer;
}

std::string_view strip_code_fences(std::string_view text) {
    // The longer fence goes first; otherwise removing the bare one would leave "json" in front of
    // the object. Fences are seen only at the very ends, so the text must arrive already trimmed.
    if (text.starts_with(kJsonFence)) text.remove_prefix(kJsonFence.size());
    if (text.starts_with(kFence)) text.remove_prefix(kFence.size());
    if (text.size() >= kFence.size() && text.ends_with(kFence)) text.remove_suffix(kFence.size());
    return trim_unicode_view(text);
}

std::optional<std::string_view> extract_json_object(std::string_view text) {
    const auto open = text.find('{');
    if (open == std::string_view::npos) return std::nullopt;
    // Counting starts at the first brace, so quotes in the prose before it cannot upset the string
    // state. Braces inside strings do not count: from `x {"a":{"b":"}"}} y` the result is
    // `{"a":{"b":"}"}}`. An object that never closes gives nullopt.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        // Tested before everything else, so that an escaped quote does not end the string and the
        // second of two backslashes does not escape what follows.
        if (escaped) {
            escaped = false;
        } else if (in_string && c == '\\') {
            escaped = true;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (!in_string && c == '{') {
            ++depth;
        } else if (!in_string && c == '}') {
            if (--depth == 0) return text.substr(open, i - open + 1);
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> reply_json_candidates(std::string_view text, bool add_trimmed_reply) {
    const std::string_view trimmed = trim_unicode_view(text);
    const std::string_view fenced = strip_code_fences(trimmed);
    // The list is never empty, though its first entry may be an empty view. For `Sure: {"a":1}` it
    // holds the whole text, then the object; comparing by content keeps the same text from being
    // tried twice.
    std::vector<std::string_view> out{fenced};
    if (const auto object = extract_json_object(text); object && *object != fenced) {
        out.push_back(*object);
    }
    if (add_trimmed_reply && trimmed != fenced) out.push_back(trimmed);
    return out;
}

MarkedSentence parse_marked_sentence(std::string_view text) {
    std::optional<std::string> candidate;
    // The mark counts only with exactly one opening and one closing pair; with more or fewer, the
    // brackets are still removed below but no word is reported.
    if (count_occurrences(text, "[[") == 1 && count_occurrences(text, "]]") == 1) {
        const auto open = text.find("[[");
        const auto close = text.find("]]");
        // Refuses a closing pair that stands before the opening one, where the unsigned length
        // below would wrap around.
        if (close >= open + 2) {
            const std::string_view mark =
                trim_unicode_view(text.substr(open + 2, close - open - 2));
            if (!mark.empty()) candidate = std::string(mark);
        }
    }
    std::string plain(text);
    remove_all(plain, "[[");
    remove_all(plain, "]]");
    MarkedSentence out{collapse_space(plain), std::nullopt};
    // The mark is trimmed but its inner spaces are not collapsed, unlike the text. This test
    // ensures that a reported mark can be found in the returned text: "He [[ ran ]] home" gives
    // "He ran home" with "ran".
    if (candidate && out.text.find(*candidate) != std::string::npos)
        out.marked = std::move(candidate);
    return out;
}

float card_llm_temperature(llm::LlmState& llm) {
    const auto path = llm::current_model_path(llm);
    // Without a current model a fixed value is used; otherwise the file name alone decides,
    // without its directory.
    if (!path) return 0.6f;
    return llm::local_model_temperature(std::filesystem::path(*path).filename().string());
}

}  // namespace vellumora::vocabulary
