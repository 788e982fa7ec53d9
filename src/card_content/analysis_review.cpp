/*
 * Brings a card's stored proposal before the learner and turns the answer into a confirmed
 * analysis. analysis_view and analysis_match only gather what the page shows; confirm_analysis and
 * confirm_many_analyses hand their result to vocabulary::confirm_card_analysis. Both sides look
 * for an already existing entry through find_existing_entry. No state is kept between calls: the
 * card is read from the pool each time, so a confirmation is judged against the proposal stored at
 * that moment.
 */
#include "card_content/analysis_review.hpp"

#include "card_content/lexical_analysis.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"
#include "vocabulary/decks.hpp"
#include "vocabulary/language_profiles.hpp"
#include "vocabulary/occurrences.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::card_content {
namespace {

// A missing proposal, one that does not parse and one that normalize_analysis refuses all give
// nullopt. The callers go on without it: analysis_view falls back to the card's current analysis,
// and confirm_analysis records the source as "user".
std::optional<vocabulary::Analysis> card_proposal(const vocabulary::VocabCard& card,
                                                  std::string_view lang) {
    if (!card.proposed_analysis) return std::nullopt;
    auto parsed = vocabulary::parse_analysis(*card.proposed_analysis);
    if (!parsed) return std::nullopt;
    auto normal = normalize_analysis(std::move(*parsed), lang);
    if (!normal) return std::nullopt;
    return std::move(*normal);
}

Result<std::optional<vocabulary::Analysis>> card_current_analysis(
    const db::DbPool& pool, const vocabulary::VocabCard& card) {
    // Without both lemma and upos there is no analysis to show; that is an empty success, not an
    // error.
    if (!card.lemma || !card.upos) return std::optional<vocabulary::Analysis>{};
    vocabulary::Analysis a;
    a.entry_kind = TRY(vocabulary::card_entry_kind(pool, card.card_id));
    a.lemma = *card.lemma;
    a.upos = *card.upos;
    // Stored features that cannot be parsed become an empty map, so one bad value does not make
    // the whole view fail.
    a.lexical_features =
        vocabulary::parse_feature_map(card.lexical_features).value_or(vocabulary::FeatureMap{});
    for (const auto& o : TRY(vocabulary::list_card_occurrences(pool, card.card_id))) {
        // Other occurrences are passed over. If several were marked primary, the last one listed
        // with features would win.
        if (o.is_primary && o.features) a.occurrence_features = *o.features;
    }
    return std::optional<vocabulary::Analysis>{std::move(a)};
}

}  // namespace

// The cards counted in "toMerge" are also in "confirmed", so the two must not be added up: 5 and 2
// mean five confirmed cards, two of them beside an existing entry.
void write_json(JsonWriter& w, const ConfirmManyResult& r) {
    w.begin_object();
    w.member("confirmed", static_cast<std::int64_t>(r.confirmed));
    w.member("skipped", r.skipped);
    w.member("toMerge", static_cast<std::int64_t>(r.to_merge));
    w.end_object();
}

Result<vocabulary::AnalysisDecision> parse_decision(std::string_view decision,
                                                    const std::optional<std::string>& attach_to) {
    if (decision == "new") return vocabulary::AnalysisDecision{vocabulary::DecideNew{}};
    if (decision == "separate") return vocabulary::AnalysisDecision{vocabulary::DecideSeparate{}};
    // "attach" without a target falls through to the error and reads "unknown decision: attach".
    if (decision == "attach" && attach_to)
        return vocabulary::AnalysisDecision{vocabulary::DecideAttach{*attach_to}};
    return fail("unknown decision: " + std::string(decision));
}

std::string edit_provenance(const vocabulary::Analysis& s,
                            const std::optional<vocabulary::Analysis>& p) {
    // Whole values are compared, so one changed feature is enough for "user". Both sides should be
    // normalized alike first, or a mere difference in spelling would count as an edit.
    const bool same = p && p->entry_kind == s.entry_kind && p->lemma == s.lemma &&
                      p->upos == s.upos && p->lexical_features == s.lexical_features &&
                      p->occurrence_features == s.occurrence_features &&
                      p->uncertainty == s.uncertainty;
    return same ? "llm" : "user";
}

Result<std::optional<vocabulary::ExistingCardRef>> find_existing_entry(const db::DbPool& pool,
                                                                       std::string_view lang,
                                                                       std::string_view lemma,
                                                                       std::string_view upos,
                                                                       std::string_view card_id) {
    const auto homographs = TRY(vocabulary::analysed_homographs(pool, lang, lemma, upos, card_id));
    for (const auto& h : homographs) {
        // With homographs 2 and 0 in the list, 2 is passed over and 0 is returned; with 1 and 2
        // alone the result is empty, as if the entry did not exist.
        if (h.homograph != 0) continue;
        // The number of occurrences the existing card already holds.
        const auto forms = TRY(vocabulary::list_card_occurrences(pool, h.card_id)).size();
        const auto features =
            vocabulary::parse_feature_map(h.lexical_features).value_or(vocabulary::FeatureMap{});
        return std::optional<vocabulary::ExistingCardRef>{vocabulary::ExistingCardRef{
            h.card_id, vocabulary::format_lexical_features(lang, lemma, upos, features), forms}};
    }
    return std::optional<vocabulary::ExistingCardRef>{};
}

Result<vocabulary::AnalysisView> analysis_view(const db::DbPool& pool, std::string_view card_id) {
    const auto card = TRY(vocabulary::get_vocab_card(pool, card_id));
    const auto lang = vocabulary::card_language(pool, card.lang, card.media_id);
    vocabulary::AnalysisView v;
    v.card_id = card.card_id;
    v.state = card.analysis_state;
    v.surface = card.surface_form;
    v.sentence = card.sentence;
    v.lang = lang;
    v.error = card.analysis_error;
    v.proposed = card_proposal(card, lang);
    // From here on `proposed` may be the card's current analysis instead of a proposal. When there
    // is neither, `existing` and `proposed_citation` stay unset.
    if (!v.proposed) v.proposed = TRY(card_current_analysis(pool, card));
    if (v.proposed) {
        // The card's own id is passed along so that it is not offered itself as the existing
        // entry.
        v.existing =
            TRY(find_existing_entry(pool, lang, v.proposed->lemma, v.proposed->upos, card.card_id));
        v.proposed_citation = vocabulary::format_lexical_features(
            lang, v.proposed->lemma, v.proposed->upos, v.proposed->lexical_features);
    }
    v.allowed_features = vocabulary::feature_profile(lang);
    v.foldable = TRY(vocabulary::card_is_untouched(pool, card.card_id));
    v.fold_drops_organization = TRY(vocabulary::card_is_organized(pool, card.card_id));
    return v;
}

Result<vocabulary::AnalysisMatch> analysis_match(const db::DbPool& pool, std::string_view card_id,
                                                 std::string_view lemma, std::string_view upos) {
    const auto card = TRY(vocabulary::get_vocab_card(pool, card_id));
    const auto lang = vocabulary::card_language(pool, card.lang, card.media_id);
    vocabulary::AnalysisMatch m;
    // The lemma may be typed by hand, so surrounding white space is removed before the lookup; the
    // upos is used as given.
    m.existing = TRY(find_existing_entry(pool, lang, trim_unicode(lemma), upos, card.card_id));
    m.foldable = TRY(vocabulary::card_is_untouched(pool, card.card_id));
    return m;
}

Result<vocabulary::FoldResult> confirm_analysis(const db::DbPool& pool, std::string_view card_id,
                                                vocabulary::Analysis analysis,
                                                std::string_view decision,
                                                const std::optional<std::string>& attach_to) {
    const auto card = TRY(vocabulary::get_vocab_card(pool, card_id));
    const auto lang = vocabulary::card_language(pool, card.lang, card.media_id);
    // Normalizing comes before the provenance check because card_proposal returns a normalized
    // proposal too; only then does an unedited submission compare equal and count as "llm".
    const auto normal = TRY(normalize_analysis(std::move(analysis), lang));
    const auto source = edit_provenance(normal, card_proposal(card, lang));
    // Parsed before the store is called, so an unknown decision fails with nothing written.
    const auto parsed = TRY(parse_decision(decision, attach_to));
    return vocabulary::confirm_card_analysis(pool, card.card_id, normal, lang, parsed, source);
}

// Works through the cards one by one. A card that cannot be read or has no usable proposal goes to
// `skipped` and the loop goes on, but an error from a later lookup or from storing ends the call
// at once. Cards confirmed before that are not rolled back here, and their counts are not
// returned.
Result<ConfirmManyResult> confirm_many_analyses(const db::DbPool& pool,
                                                const std::vector<std::string>& ids) {
    ConfirmManyResult out;
    for (const auto& id : ids) {
        auto card = vocabulary::get_vocab_card(pool, id);
        if (!card) {
            out.skipped.push_back(id);
            continue;
        }
        if (card->analysis_state != "proposed" || !card->proposed_analysis) {
            out.skipped.push_back(id);
            continue;
        }
        auto proposal = vocabulary::parse_analysis(*card->proposed_analysis);
        if (!proposal) {
            out.skipped.push_back(id);
            continue;
        }
        const auto lang = vocabulary::card_language(pool, card->lang, card->media_id);
        // Looked up inside the loop, not once beforehand, so that an entry made by an earlier card
        // of the same batch can be found. If two cards propose the same new lemma and upos, the
        // first is confirmed as new and the second can then meet it as the existing entry.
        const auto entry =
            TRY(find_existing_entry(pool, lang, proposal->lemma, proposal->upos, card->card_id));
        if (!entry) {
            TRY(vocabulary::confirm_card_analysis(pool, card->card_id, *proposal, lang,
                                                  vocabulary::DecideNew{}, "llm"));
            ++out.confirmed;
            continue;
        }
        // The same test that analysis_view reports as `foldable`: such a card could still be
        // folded into the entry, so the choice is left to the learner.
        if (TRY(vocabulary::card_is_untouched(pool, card->card_id))) {
            out.skipped.push_back(id);
            continue;
        }
        // A card that is no longer untouched keeps its own place as a separate homograph and is
        // counted twice, as confirmed and as a candidate for merging.
        TRY(vocabulary::confirm_card_analysis(pool, card->card_id, *proposal, lang,
                                              vocabulary::DecideSeparate{}, "llm"));
        ++out.confirmed;
        ++out.to_merge;
    }
    return out;
}

}  // namespace vellumora::card_content
