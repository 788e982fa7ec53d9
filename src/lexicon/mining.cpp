/*
 * Builds vocabulary cards in bulk from the stored lemma tokens of one media item. mine_words
 * lower-cases the words, loads the carded words and the token occurrences once, groups the
 * occurrences by lemma and then handles the words in the order given. best_occurrence chooses the
 * cue for each word, and the target span is searched in that cue's text. Each word ends up counted
 * as either created or skipped, so the two counts add up to the number of words given.
 */
#include "lexicon/mining.hpp"

#include <unordered_map>
#include <unordered_set>

#include "core/logging.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "lexicon/pipeline.hpp"
#include "lexicon/tokens.hpp"
#include "media/videos.hpp"
#include "vocabulary/target_span.hpp"

namespace vellumora::lexicon {

// One pass that keeps the best so far. With (20 characters, 3000 ms), (25, 9000) and (25, 5000),
// the second replaces the first on length and the third replaces the second on its earlier start.
std::optional<std::int64_t> best_occurrence(
    const std::vector<const vocabulary::LemmaTokenCue*>& candidates) {
    const vocabulary::LemmaTokenCue* best = nullptr;
    std::size_t best_len = 0;
    for (const auto* c : candidates) {
        // Counts code points and not bytes, so text with accented letters gains no length from its
        // encoding.
        const auto len = count_code_points(c->text);
        // Longer text wins; then the earlier token; on a full tie the later row.
        if (!best || len > best_len || (len == best_len && c->start_ms <= best->start_ms)) {
            best = c;
            best_len = len;
        }
    }
    if (!best) return std::nullopt;
    return best->subtitle_id;
}

Result<vocabulary::BulkAddResult> mine_words(const db::DbPool& pool, std::int64_t video_id,
                                             const std::vector<std::string>& words,
                                             const std::optional<std::string>& card_type,
                                             vocabulary::AnalysisWake& wake) {
    vocabulary::BulkAddResult result;
    if (words.empty()) return result;
    std::optional<std::string> type = card_type;
    // "classic" is stored as no card type at all, the same as when the caller gives none.
    if (type && *type == "classic") type.reset();
    std::vector<std::string> lowered;
    lowered.reserve(words.size());
    for (const auto& w : words) lowered.push_back(to_lower_unicode(w));
    const auto carded = TRY(carded_words(pool, video_id));
    std::unordered_set<std::string> have(carded.begin(), carded.end());
    const auto occurrences = TRY(vocabulary::lemma_token_cues(pool, video_id, lowered));
    std::unordered_map<std::string, std::vector<const vocabulary::LemmaTokenCue*>> by_lemma;
    // The map holds pointers into `occurrences`, which must stay unchanged until the loop over the
    // words ends.
    for (const auto& o : occurrences) by_lemma[o.lemma].push_back(&o);
    // A failed title lookup doesn't stop the run; the cards then carry an empty source title.
    const std::string title = media::video_title(pool, video_id).value_or("");

    for (const auto& word : lowered) {
        auto it = by_lemma.find(word);
        // `have` also grows during the loop: for "Run" and "run", both lowered to "run", the first
        // makes a card and the second is skipped.
        if (have.contains(word) || it == by_lemma.end() || it->second.empty()) {
            ++result.skipped;
            continue;
        }
        // The dereference relies on the test above, as best_occurrence returns no value only for
        // an empty list.
        const auto line = *best_occurrence(it->second);
        const vocabulary::LemmaTokenCue* occ = nullptr;
        for (const auto* o : it->second) {
            if (o->subtitle_id == line) {
                occ = o;
                break;
            }
        }
        // The form as it stands in the cue is tried first. The lemma is the second try, for a
        // surface that can't be found in the text.
        auto span = vocabulary::find_word_span(occ->text, to_lower_unicode(occ->surface));
        if (!span) span = vocabulary::find_word_span(occ->text, word);
        vocabulary::VocabCard card;
        card.card_id = vocabulary::new_card_id();
        card.media_id = video_id;
        card.subtitle_id = occ->subtitle_id;
        card.sentence = occ->text;
        card.target_word = word;
        if (span) {
            // `end` is exclusive and the third argument is a length: a span from 4 to 7 takes 3
            // characters.
            card.surface_form =
                vocabulary::char_substring(occ->text, span->start, span->end - span->start);
            card.target_start = span->start;
            card.target_end = span->end;
        } else {
            card.surface_form = occ->surface;
        }
        if (card.surface_form.empty()) card.surface_form = word;
        card.start_ms = seconds_to_ms(occ->start_time);
        card.end_ms = seconds_to_ms(occ->end_time);
        card.created_at = now_ms();
        card.source_title = title;
        card.card_type_id = type;
        card.analysis_state = "pending";
        auto inserted = vocabulary::insert_vocab_card(pool, card, wake);
        if (!inserted) {
            logging::diag("[vocab] bulk insert failed for '" + word +
                          "': " + inserted.error().text());
            ++result.skipped;
            // The word isn't added to `have`, so a repeat of it later in the list tries the insert
            // again.
            continue;
        }
        if (!*inserted) {
            // An equal card came in meanwhile (a second run over the same words): nothing new.
            ++result.skipped;
            have.insert(word);
            continue;
        }
        result.card_ids.push_back(card.card_id);
        // Anchors need a position found in the text, so a card without a span is created but gets
        // no anchor.
        if (span && !card.surface_form.empty()) {
            result.anchors.push_back({occ->subtitle_id, card.surface_form});
        }
        have.insert(word);
        ++result.created;
    }
    return result;
}

}  // namespace vellumora::lexicon
