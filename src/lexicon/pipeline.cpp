/*
 * Splits cue text into words, lemmatizes them in context, finds dictionary phrases among the
 * lemmas and stores the result as lemma tokens. local_lemma_tokens drives this for one media item,
 * and local_lemma_tokens_locked runs it under the process-wide gate. Words, lemmas and coverage
 * flags are parallel lists: index j means the same cue word in each, and a phrase match refers to
 * words by that index. The two functions at the end split a sentence and clean a selected word
 * under rules of their own, apart from that path.
 */
#include "lexicon/pipeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "lexicon/lemmatizer.hpp"
#include "lexicon/tokens.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora::lexicon {
namespace {

// Phrase tokens that stand for an open slot. token_matches and index_phrases must both use this
// list, or a phrase starting with a slot would be filed under a literal word.
constexpr std::array<std::string_view, 5> kPlaceholders{"sb", "sth", "swh", "sb/sth", "sth/sb"};

bool has_letter(std::string_view s) {
    for (char32_t c : utf8_to_u32(s)) {
        if (is_letter(c)) return true;
    }
    return false;
}

// A slot takes exactly one lemma that holds a letter. The phrase "pick sb up" fits the lemmas
// "pick", "he", "up", but not a text with two words in the slot.
bool token_matches(const std::string& token, const std::string& lemma) {
    if (token == lemma) return true;
    return std::find(kPlaceholders.begin(), kPlaceholders.end(), token) != kPlaceholders.end() &&
           !lemma.empty() && has_letter(lemma);
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One piece between white space as split_white gives it (invalid bytes as U+FFFD), cut at both
// ends to letters, "'" and "-", added to `out` when a letter remains. `clean_gap`: whether only
// white space stands between the last word added and this piece; updated for the next piece.
void add_cue_word(std::string_view piece, bool& clean_gap, std::vector<CueWord>& out) {
    auto keep = [](char32_t c) { return is_letter(c) || c == U'\'' || c == U'-'; };
    const auto cps = utf8_to_u32(piece);
    std::size_t b = 0, e = cps.size();
    while (b < e && !keep(cps[b])) ++b;
    while (e > b && !keep(cps[e - 1])) --e;
    auto word = u32_to_utf8(std::u32string_view(cps).substr(b, e - b));
    // A piece such as "--" or "42" adds no word, yet it stands between its neighbours, so the next
    // word no longer follows directly.
    if (b == e || !has_letter(word)) {
        clean_gap = false;
        return;
    }
    // Characters cut from the front also break the link to the previous word, hence the test of b.
    out.push_back({std::move(word), clean_gap && b == 0});
    // Characters cut from the end break the link to the next word: in "well, then" the comma goes,
    // and "then" is marked as not following directly.
    clean_gap = e == cps.size();
}

// The same for a piece of ASCII characters, whose letters are the 52 ASCII ones, byte by byte.
void add_ascii_cue_word(std::string_view piece, bool& clean_gap, std::vector<CueWord>& out) {
    // The cutting and clean_gap rules must stay equal to those of add_cue_word; otherwise words
    // would be split differently depending on whether their piece is pure ASCII.
    auto keep = [](char c) { return ascii_letter(c) || c == '\'' || c == '-'; };
    std::size_t b = 0, e = piece.size();
    while (b < e && !keep(piece[b])) ++b;
    while (e > b && !keep(piece[e - 1])) --e;
    const auto word = piece.substr(b, e - b);
    // any_of is false for an empty range, so this also covers a piece that was cut away entirely.
    if (!std::any_of(word.begin(), word.end(), ascii_letter)) {
        clean_gap = false;
        return;
    }
    out.push_back({std::string(word), clean_gap && b == 0});
    clean_gap = e == piece.size();
}

}  // namespace

// Holds the lock for the whole of `body`, so bodies run one at a time. An error returned by `body`
// leaves the gate usable; an exception sets `broken` and is passed on, and later runs then fail
// with kNlpGatePoisoned without calling their body.
Result<void> NlpGate::run(const std::function<Result<void>()>& body) {
    std::unique_lock g(lock);
    if (broken) return fail(std::string(kNlpGatePoisoned));
    try {
        return body();
    } catch (...) {
        broken = true;
        throw;
    }
}

bool NlpGate::poisoned() const {
    std::lock_guard g(lock);
    return broken;
}

NlpGate& nlp_gate() {
    // Allocated once and not deleted, so no destructor runs at exit while another thread may still
    // use the gate. The language makes the first initialisation thread-safe.
    static auto* gate = new NlpGate();
    return *gate;
}

std::vector<std::string> split_cue_words(std::string_view text) {
    std::vector<std::string> out;
    for (auto& w : cue_words(text)) out.push_back(std::move(w.text));
    return out;
}

std::vector<CueWord> cue_words(std::string_view text) {
    // The pieces are cut from the text as split_white cuts them, without decoding it whole:
    // only a piece that holds a byte past ASCII takes the decoding road.
    std::vector<CueWord> out;
    std::size_t start = 0;
    bool ascii = true;
    // False at the start, so the first word never claims to follow another one.
    bool clean_gap = false;
    auto finish = [&](std::size_t end) {
        // Two spaces in a row give an empty piece, which is passed over and leaves clean_gap as it
        // was.
        if (end > start) {
            const auto piece = text.substr(start, end - start);
            ascii ? add_ascii_cue_word(piece, clean_gap, out) : add_cue_word(piece, clean_gap, out);
        }
        ascii = true;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (is_unicode_space(byte)) {
                finish(i);
                start = i + 1;
            }
            ++i;
            continue;
        }
        std::size_t maximal = 0;
        const std::size_t n = utf8_sequence_length(text, i, maximal);
        // Malformed bytes stay part of the current piece and send it to the decoding path.
        // `maximal` must be at least 1 here, or the loop would not advance.
        if (n == 0) {
            ascii = false;  // becomes U+FFFD, which is not white space
            i += maximal;
            continue;
        }
        // The first byte gives its low bits and each further byte adds six: C3 A9 becomes 3, then
        // (3 << 6) | 0x29 = 0xE9.
        char32_t cp = n == 2 ? (byte & 0x1F) : n == 3 ? (byte & 0x0F) : (byte & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (is_unicode_space(cp)) {
            finish(i);
            // Skips all n bytes of the space, so none of them ends up at the front of the next
            // piece.
            start = i + n;
        } else {
            ascii = false;
        }
        i += n;
    }
    // The last piece has no white space after it to end it.
    finish(text.size());
    return out;
}

std::vector<std::pair<std::string, std::string>> lemmatize_cue(const std::vector<CueWord>& words,
                                                               const KnownWords& known) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        WordsAround around;
        if (i > 0 && words[i].follows_directly) {
            around.before = words[i - 1].text;
            if (i > 1 && words[i - 1].follows_directly) around.before_that = words[i - 2].text;
        }
        if (i + 1 < words.size() && words[i + 1].follows_directly) around.after = words[i + 1].text;
        out.push_back(lemmatize_english_after(around, words[i].text, known));
    }
    return out;
}

std::vector<PhraseMatch> match_phrases(const std::vector<LexiconPhrase>& phrases,
                                       const std::vector<std::string>& lemmas) {
    // Builds a new index on each call. A caller with many cues should build the index once and use
    // the other overload, as local_lemma_tokens does.
    return match_phrases(index_phrases(phrases), lemmas);
}

PhraseIndex index_phrases(const std::vector<LexiconPhrase>& phrases) {
    PhraseIndex index;
    // The index keeps a pointer and positions, not copies, so `phrases` must outlive it and must
    // not be reordered or resized.
    index.phrases = &phrases;
    for (std::uint32_t i = 0; i < phrases.size(); ++i) {
        const auto& tokens = phrases[i].tokens;
        // Phrases of fewer than two tokens are left out, so a single word is never reported as a
        // phrase.
        if (tokens.size() < 2) continue;
        // A phrase that opens with a slot can start at almost any word, so it can't be found by
        // its first lemma and has to be tried at every position.
        if (std::find(kPlaceholders.begin(), kPlaceholders.end(), tokens[0]) !=
            kPlaceholders.end()) {
            index.placeholder_first.push_back(i);
        } else {
            index.by_first[tokens[0]].push_back(i);
        }
    }
    return index;
}

std::vector<PhraseMatch> match_phrases(const PhraseIndex& index,
                                       const std::vector<std::string>& lemmas) {
    // Static, so the reference taken below can bind to an empty list without a copy.
    static const std::vector<std::uint32_t> kNone;
    const auto& phrases = *index.phrases;
    std::vector<PhraseMatch> out;
    const std::size_t n = lemmas.size();
    std::size_t i = 0;
    while (i < n) {
        const auto found = index.by_first.find(lemmas[i]);
        const auto& exact = found == index.by_first.end() ? kNone : found->second;
        const auto& open = index.placeholder_first;
        // Both lists rise, so walking them together tries the candidates in phrase order.
        const LexiconPhrase* hit = nullptr;
        std::size_t a = 0, b = 0;
        while (!hit && (a < exact.size() || b < open.size())) {
            // Takes the smaller position of the two lists: with exact {2, 7} and open {4} the
            // candidates are tried as 2, 4, 7. The first that fits wins, so the order of the
            // phrases is their priority.
            const bool take_exact = b == open.size() || (a < exact.size() && exact[a] < open[b]);
            const auto& p = phrases[take_exact ? exact[a++] : open[b++]];
            const std::size_t k = p.tokens.size();
            // Too long for the words that remain. The list position has already moved on in the
            // line that fetched the phrase, so this goes to the next candidate.
            if (i + k > n) continue;
            bool all = true;
            for (std::size_t j = 0; j < k && all; ++j)
                all = token_matches(p.tokens[j], lemmas[i + j]);
            if (all) hit = &p;
        }
        if (hit) {
            out.push_back({hit->text, hit->pos, hit->cefr, i, hit->tokens.size()});
            // Jumps past the matched words, so matches never overlap and an earlier start beats a
            // later one.
            i += hit->tokens.size();
        } else {
            ++i;
        }
    }
    return out;
}

// Cuts toward zero, so 1.2345 s gives 1234. NaN becomes 0 and values out of range stop at the
// limits, because converting such a double to an integer is undefined behaviour.
std::int64_t seconds_to_ms(double seconds) {
    if (std::isnan(seconds)) return 0;
    const double ms = std::trunc(seconds * 1000.0);
    // The bound is 2^63, one above the largest int64 value, which a double can't hold exactly;
    // hence >= and not >.
    if (ms >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

Result<std::int64_t> local_lemma_tokens(Dictionary& dictionary, const db::DbPool& pool,
                                        std::int64_t video_id) {
    const auto lex = TRY(dictionary.lexicon());
    // A copy, because it is sorted here and the lexicon belongs to the dictionary.
    auto phrases = lex->phrases;
    // More tokens come first, so at the same word a three-token phrase is tried before a two-token
    // one. The stable sort keeps the dictionary's order among phrases of equal length.
    std::stable_sort(phrases.begin(), phrases.end(), [](const auto& a, const auto& b) {
        return a.tokens.size() > b.tokens.size();
    });
    // Must come after the sort, as the index stores positions in `phrases`.
    const auto index = index_phrases(phrases);
    const auto cues = TRY(subtitles::list_cues(pool, video_id));
    std::vector<LemmaToken> rows;
    for (const auto& cue : cues) {
        const auto tokens = cue_words(cue.text);
        if (tokens.empty()) continue;
        const std::int64_t start = seconds_to_ms(cue.start_time);
        const auto lemmas = lemmatize_cue(tokens, lex->words);
        std::vector<std::string> lemma_texts;
        lemma_texts.reserve(lemmas.size());
        for (const auto& l : lemmas) lemma_texts.push_back(l.first);
        std::vector<bool> covered(tokens.size(), false);
        for (const auto& m : match_phrases(index, lemma_texts)) {
            std::string surface;
            for (std::size_t j = m.first; j < m.first + m.count; ++j) {
                // Covered words get no row of their own below; they appear only as part of the
                // phrase.
                covered[j] = true;
                if (!surface.empty()) surface += ' ';
                // Built from the cue's own words, so a slot shows what was really said: "pick sb
                // up" can have the surface "picked him up".
                surface += tokens[j].text;
            }
            rows.push_back({.subtitle_id = cue.id,
                            .lemma = m.text,
                            .pos = m.pos.empty() ? std::nullopt : std::optional(m.pos),
                            .surface = std::move(surface),
                            .start_ms = start,
                            .is_phrase = true,
                            .kind = "phrasal_verb",
                            .source = "local"});
        }
        for (std::size_t j = 0; j < tokens.size(); ++j) {
            if (covered[j]) continue;
            const auto& [lemma, pos] = lemmas[j];
            LemmaToken row;
            row.subtitle_id = cue.id;
            row.lemma = lemma;
            // The dictionary's part of speech goes first, then the lemmatizer's; when both are
            // empty the field stays unset.
            if (auto e = lexicon_lookup(*lex, lemma, pos); e && !e->pos.empty()) {
                row.pos = e->pos;
            } else if (!pos.empty()) {
                row.pos = pos;
            }
            row.surface = tokens[j].text;
            row.start_ms = start;
            row.is_phrase = false;
            row.kind = "word";
            row.source = "local";
            rows.push_back(std::move(row));
        }
    }
    // Runs once after every cue is done, so an earlier failure leaves the stored tokens alone. It
    // also runs with no rows.
    TRY(replace_lemma_tokens(pool, video_id, rows));
    return static_cast<std::int64_t>(rows.size());
}

Result<std::int64_t> local_lemma_tokens_locked(Dictionary& dictionary, const db::DbPool& pool,
                                               std::int64_t video_id) {
    std::int64_t stored = 0;
    TRY(nlp_gate().run([&]() -> Result<void> {
        // An error from the inner call leaves through the gate's result, so `stored` is returned
        // only after a successful run.
        stored = TRY(local_lemma_tokens(dictionary, pool, video_id));
        return {};
    }));
    return stored;
}

// Letters and straight apostrophes build a word and everything else ends it, hyphens included,
// unlike in cue_words. "Don't re-use 'it'" gives "don't", "re", "use", "it".
std::vector<std::string> sentence_word_tokens(std::string_view sentence) {
    std::vector<std::string> out;
    std::u32string cur;
    auto flush = [&] {
        // Apostrophes at the ends are taken as quotation marks and cut; a run of nothing else
        // gives no word.
        std::size_t b = 0, e = cur.size();
        while (b < e && cur[b] == U'\'') ++b;
        while (e > b && cur[e - 1] == U'\'') --e;
        if (b < e)
            out.push_back(to_lower_unicode(u32_to_utf8(std::u32string_view(cur).substr(b, e - b))));
        cur.clear();
    };
    for (char32_t c : utf8_to_u32(sentence)) {
        if (is_letter(c) || c == U'\'') {
            cur.push_back(c);
        } else {
            flush();
        }
    }
    // Adds the word that reaches the end of the sentence.
    flush();
    return out;
}

std::optional<std::string> clean_selection_word(std::string_view piece) {
    auto cps = utf8_to_u32(piece);
    // Apostrophes count as kept here, so the first two loops stop at them and the next two remove
    // them from the ends. Those inside the word stay.
    auto keep = [](char32_t c) { return is_letter_or_digit(c) || c == U'\'' || c == U'\u2019'; };
    std::size_t b = 0, e = cps.size();
    while (b < e && !keep(cps[b])) ++b;
    while (e > b && !keep(cps[e - 1])) --e;
    while (b < e && (cps[b] == U'\'' || cps[b] == U'\u2019')) ++b;
    while (e > b && (cps[e - 1] == U'\'' || cps[e - 1] == U'\u2019')) --e;
    // Nothing but punctuation was selected, so there is no word to return.
    if (b == e) return std::nullopt;
    std::u32string w(cps.begin() + static_cast<std::ptrdiff_t>(b),
                     cps.begin() + static_cast<std::ptrdiff_t>(e));
    // Curly apostrophes become straight ones, so both spellings of "don't" give the same text. The
    // case of the letters is left as selected.
    std::replace(w.begin(), w.end(), U'\u2019', U'\'');
    return u32_to_utf8(w);
}

}  // namespace vellumora::lexicon
