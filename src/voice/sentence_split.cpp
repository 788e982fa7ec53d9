/*
 * Finds sentence ends in text, either in a complete reply or in a buffer that grows chunk by
 * chunk. The streaming form appends speakable text to its buffer, cuts sentences off the front
 * while it finds an end, and leaves the remainder for the next chunk or for finish.
 */
#include "voice/sentence_split.hpp"

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::voice {
namespace {

bool ends_here(char c) { return c == ' ' || c == '\n' || c == '\r'; }

std::size_t count_of(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// The returned index is one past the mark, so the mark stays with its sentence: "Hi there. How"
// gives 9. In "Wait... ok" the first two dots are passed over and the third gives 7, while the dot
// in "3.14 is" has a digit after it and ends nothing.
std::optional<std::size_t> find_sentence_end(std::string_view b) {
    const std::size_t n = b.size();
    for (std::size_t i = 1; i <= n; ++i) {
        const char c = b[i - 1];
        const bool terminator = c == '!' || c == '?' || (c == '.' && !(i < n && b[i] == '.'));
        if (!terminator) continue;
        if (i == n) return n;
        if (ends_here(b[i])) return i;
    }
    // Long text without a sentence end is cut at a comma so speech need not wait for it. The comma
    // in "1,000" has no space after it and is passed over.
    if (n >= 80) {
        for (std::size_t i = 0; i < n; ++i) {
            if (b[i] != ',') continue;
            if (i + 1 == n) return n;
            if (b[i + 1] == ' ') return i + 1;
        }
    }
    return std::nullopt;
}

std::vector<std::string> sentence_split(std::string_view text) {
    // Working on code points makes a full-width mark one element, which a byte-wise comparison
    // could not match.
    const std::u32string chars = utf8_to_u32(text);
    std::vector<std::string> out;
    std::u32string current;
    bool in_tag = false;
    bool in_bracket = false;
    const auto flush = [&] {
        std::string s = trim_unicode(u32_to_utf8(current));
        if (!s.empty()) out.push_back(std::move(s));
        current.clear();
        in_tag = false;
        in_bracket = false;
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        current += c;
        if (c == U'<') {
            in_tag = true;
        } else if (c == U'>') {
            in_tag = false;
        } else if (c == U'[') {
            in_bracket = true;
        } else if (c == U']') {
            in_bracket = false;
        } else if (!in_tag && !in_bracket &&
                   (c == U'.' || c == U'!' || c == U'?' || c == U'\u3002' || c == U'\uFF01' ||
                    c == U'\uFF1F')) {
            const bool last = i + 1 == chars.size();
            // In "Really?! Yes." the "?" is followed by "!", so the cut comes after "?!" and the
            // pair stays together.
            if (last || chars[i + 1] == U' ' || chars[i + 1] == U'\n' || chars[i + 1] == U'\r') {
                flush();
            }
        }
    }
    // Keeps a tail that has no closing mark; if the last mark has already flushed, the buffer is
    // empty and nothing is added.
    flush();
    return out;
}

void StreamingSentences::on_chunk(std::string_view chunk) {
    full_text.append(chunk);
    // The tags are counted over the whole reply, because a section opened in an earlier chunk is
    // still open in this one.
    if (count_of(full_text, "<think>") > count_of(full_text, "</think>")) return;
    const auto close = chunk.rfind("</think>");
    // The 8 is the length of "</think>"; what follows the last closing tag is speakable.
    sentence_buffer.append(close == std::string_view::npos ? chunk : chunk.substr(close + 8));
    while (auto end = find_sentence_end(sentence_buffer)) {
        std::string sentence = trim_unicode(std::string_view(sentence_buffer).substr(0, *end));
        std::size_t rest = *end;
        while (rest < sentence_buffer.size() &&
               (sentence_buffer[rest] == ' ' || sentence_buffer[rest] == '\t' ||
                sentence_buffer[rest] == '\n' || sentence_buffer[rest] == '\r')) {
            ++rest;
        }
        sentence_buffer.erase(0, rest);
        if (!sentence.empty() && emit) emit(std::move(sentence));
    }
}

void StreamingSentences::finish() {
    std::string last = trim_unicode(sentence_buffer);
    sentence_buffer.clear();
    if (!last.empty() && emit) emit(std::move(last));
}

}  // namespace vellumora::voice
