/*
 * Asks a language model for vocabulary worth learning in numbered transcript lines and turns its
 * reply into checked candidates. The prompt fixes the JSON shape; extraction_items recovers the
 * item list even from a damaged reply; validate_extraction then reads, normalizes and locates each
 * item, merges repeats and looks for matching cards. A bad item is counted and skipped, while an
 * unusable reply or a failed lookup ends the whole validation. Positions are counted in decoded
 * characters, not bytes, from the search in the line through to the stored card. Adding a chosen
 * candidate is a separate later step that normalizes its analysis again.
 */
#include "card_content/extraction.hpp"

#include "vocabulary/target_span.hpp"

#include "card_content/analysis_review.hpp"
#include "card_content/extraction_store.hpp"
#include "card_content/lexical_analysis.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "language/content_lang.hpp"
#include "llm/reply_extract.hpp"
#include "vocabulary/analysis_store.hpp"
#include "vocabulary/language_profiles.hpp"

namespace vellumora::card_content {
namespace {

// Goes through a string because lowercasing is offered for text, and one character may lowercase
// to more than one.
std::string lower_one(char32_t c) {
    std::string s;
    append_utf8(s, c);
    return to_lower_unicode(s);
}

// The plain comparison comes first, so equal characters need no conversion. Matching is one to
// one: a letter cannot match a pair of letters.
bool chars_match(char32_t a, char32_t b) { return a == b || lower_one(a) == lower_one(b); }

// Accepts an object with an "items" array or a bare array. None means the text has the wrong
// shape; an empty vector is a valid answer that found nothing, and callers rely on the difference.
std::optional<std::vector<Json>> item_list(std::string_view candidate) {
    auto parsed = parse_strict(candidate);
    if (!parsed) return std::nullopt;
    if (parsed->is_object()) {
        const auto it = parsed->find("items");
        if (it != parsed->end() && it->is_array()) return std::vector<Json>(it->begin(), it->end());
        return std::nullopt;
    }
    if (parsed->is_array()) return std::vector<Json>(parsed->begin(), parsed->end());
    return std::nullopt;
}

// The complete objects of the "items" array of a reply that does not read as a whole.
std::vector<Json> salvage_items(std::string_view t) {
    std::vector<Json> out;
    const auto key = t.find("\"items\"");
    if (key == std::string_view::npos) return out;
    const auto open = t.find('[', key);
    if (open == std::string_view::npos) return out;
    // Depth counts braces only, starting inside the array, so 0 means between items. Nested
    // objects such as lexicalFeatures raise it to 2 without starting a new item.
    int depth = 0;
    bool in_string = false, escaped = false;
    std::size_t start = 0;
    for (std::size_t i = open + 1; i < t.size(); ++i) {
        const char c = t[i];
        // Braces and brackets inside strings must not count, and an escaped quote must not end the
        // string.
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{') {
            if (depth == 0) start = i;
            ++depth;
        } else if (c == '}' && depth > 0) {
            if (--depth == 0) {
                // Only an object whose closing brace arrived gets here. From
                // {"items":[{"a":1},{"b": the first object is kept and the cut-off second one is
                // dropped, as is any complete one that does not parse.
                if (auto v = parse_strict(t.substr(start, i - start + 1)))
                    out.push_back(std::move(*v));
            }
        } else if (c == ']' && depth == 0) {
            break;
        }
    }
    return out;
}

// One item as the model wrote it, not yet checked. Missing keys keep these defaults, and
// validate_extraction decides which ones are required.
struct RawItem {
    std::string kind, surface, lemma, upos, meaning, explanation, certainty;
    std::uint64_t cue = 0;
    vocabulary::FeatureMap lexical, occurrence;
    std::optional<std::string> expression_type, uncertainty_note;
};

// Missing keys are tolerated and unknown keys ignored, but a present value that fails conversion
// rejects the whole item.
Result<RawItem> read_raw_item(const Json& v) {
    if (!v.is_object()) return fail(mismatch_detail(v, "struct RawItem"));
    RawItem r;
    // Null is skipped for the optional texts and feature maps below, but here it goes to as_string
    // like any other value.
    auto text = [&](const char* key, std::string& out) -> Result<void> {
        const auto it = v.find(key);
        if (it != v.end()) out = TRY(as_string(*it));
        return {};
    };
    auto opt = [&](const char* key, std::optional<std::string>& out) -> Result<void> {
        const auto it = v.find(key);
        if (it != v.end() && !it->is_null()) out = TRY(as_string(*it));
        return {};
    };
    auto features = [&](const char* key, vocabulary::FeatureMap& out) -> Result<void> {
        const auto it = v.find(key);
        if (it != v.end() && !it->is_null()) out = TRY(read_text_map(*it));
        return {};
    };
    TRY(text("kind", r.kind));
    TRY(text("surface", r.surface));
    TRY(text("lemma", r.lemma));
    TRY(text("upos", r.upos));
    TRY(text("meaning", r.meaning));
    TRY(text("explanation", r.explanation));
    TRY(text("certainty", r.certainty));
    if (const auto it = v.find("cue"); it != v.end()) r.cue = TRY(as_u64(*it));
    TRY(features("lexicalFeatures", r.lexical));
    TRY(features("occurrenceFeatures", r.occurrence));
    TRY(opt("expressionType", r.expression_type));
    TRY(opt("uncertaintyNote", r.uncertainty_note));
    return r;
}

// The same four names the prompt offers; a new type has to be added in both places.
bool known_expression_type(const std::string& t) {
    return t == "idiom" || t == "collocation" || t == "phrasal_verb" || t == "fixed_phrase";
}

}  // namespace

std::string extraction_prompt(std::string_view study_lang, std::string_view explain_lang,
                              std::string_view level) {
    const std::string study = language_name(study_lang);
    // A blank level and "unknown" are treated alike, so the model gets a usable assumption instead
    // of an empty field.
    const std::string lvl = (trim_unicode(level).empty() || level == "unknown")
                                ? std::string("unknown (assume an intermediate learner)")
                                : std::string(level);
    // When explanations are in the studied language itself, the word "simple" is put before its
    // name, so that they stay readable for the learner.
    const std::string explain =
        explain_lang == study_lang ? "simple " + study : language_name(explain_lang);
    std::string p;
    p += "You help a learner of " + study + " find vocabulary worth studying in a transcript.\n";
    p += "Learner level (CEFR): " + lvl + ".\n\n";
    p += "You get numbered transcript lines. Pick the words and expressions this learner is likely "
         "not to know yet and that are worth learning. Skip names, numbers and basic function "
         "words unless they are part of an expression.\n\n";
    p += "Return only a JSON object:\n";
    // These key names are the ones read_raw_item looks up. A key renamed only here would be read
    // as missing and quietly keep its default.
    p += "{\"items\": [{\"kind\": \"word\" | \"expression\", \"cue\": number, \"surface\": string, "
         "\"lemma\": string, \"upos\": string, \"lexicalFeatures\": object, "
         "\"occurrenceFeatures\": object, \"expressionType\": \"phrasal_verb\" | \"idiom\" | "
         "\"collocation\" | \"fixed_phrase\" | null, \"meaning\": string, \"explanation\": string, "
         "\"certainty\": \"sure\" | \"unsure\", \"uncertaintyNote\": string | null}]}\n\n";
    p += "Rules:\n";
    p += "- cue is the number of the line the item comes from.\n";
    // locate_item_surface needs one contiguous run of characters, so a paraphrased or split
    // surface cannot be placed and the item is lost.
    p += "- surface is copied exactly from that line: the same spelling, one contiguous piece of "
         "text.\n";
    p += "- An expression (idiom, collocation, phrasal verb, fixed phrase) is one item for the "
         "whole unit. Do not also list its words separately.\n";
    p += "- lemma is the dictionary form, WITHOUT any article. For an expression it is the "
         "canonical form with inflection removed (\"gave up\" -> \"give up\").\n";
    p += "- upos is one Universal Dependencies tag: " + upos_tag_list() +
         ". For an expression use the tag of its head word.\n";
    p += "- lexicalFeatures describe the entry itself (Gender for nouns); occurrenceFeatures "
         "describe the form as used in its line.\n";
    p += "- Use only these feature keys and values; omit any that do not apply:\n";
    p += feature_lines(study_lang) + "\n";
    p += "- meaning is the sense used in THIS line, written in " + explain + ".\n";
    p += "- explanation is one or two short sentences in " + explain +
         ", pitched at the learner's level.\n";
    p += "- If the sense, the lemma or where the expression starts and ends is a guess, set "
         "certainty to \"unsure\" and say in uncertaintyNote what is uncertain. Never present a "
         "guess as certain.\n";
    // Gives the model a valid way to find nothing; extraction_items takes the empty list as
    // success.
    p += "- Return {\"items\": []} when nothing is worth learning.\n";
    return p;
}

// Returns the first match as a half-open range of character positions. Surface "Gave up," in the
// line "She gave up." is trimmed to seven characters, matches from position 4 regardless of case,
// and gives 4 to 11.
std::optional<std::pair<std::size_t, std::size_t>> locate_item_surface(std::string_view line,
                                                                       std::string_view surface,
                                                                       bool no_word_spaces) {
    auto s = decode_utf8(surface);
    // Models often add quotes or punctuation to a surface, so both ends are cut back to a letter
    // or digit. Nothing left means there is nothing to look for.
    std::size_t b = 0, e = s.size();
    while (b < e && !is_letter_or_digit(s[b].cp)) ++b;
    while (e > b && !is_letter_or_digit(s[e - 1].cp)) --e;
    if (b == e) return std::nullopt;
    const auto l = decode_utf8(line);
    const std::size_t m = e - b, n = l.size();
    if (m > n) return std::nullopt;
    for (std::size_t i = 0; i + m <= n; ++i) {
        bool ok = true;
        for (std::size_t k = 0; k < m && ok; ++k) ok = chars_match(l[i + k].cp, s[b + k].cp);
        if (!ok) continue;
        // A match must not touch another letter: in "cup up" the surface "up" is refused at 1 and
        // found at 4. Digits next to it do not count as part of the word. Languages written
        // without spaces skip the test, as neighbouring letters there say nothing about word
        // limits.
        if (!no_word_spaces) {
            if (i > 0 && is_letter(l[i - 1].cp)) continue;
            if (i + m < n && is_letter(l[i + m].cp)) continue;
        }
        return std::pair{i, i + m};
    }
    return std::nullopt;
}

// Tries the gentlest repair first: the reply without its code fences, then a JSON object found
// within other text, then the single complete items. Thinking text is removed beforehand so that
// JSON in it is not taken for the answer.
Result<std::vector<Json>> extraction_items(std::string_view raw) {
    const std::string t = llm::strip_think_tags(raw);
    if (auto items = item_list(llm::strip_code_fences(t))) return std::move(*items);
    if (const auto object = llm::extract_json_object(t)) {
        if (auto items = item_list(*object)) return std::move(*items);
    }
    auto salvaged = salvage_items(t);
    // Only here does an empty list mean failure, because the salvage cannot tell "no items" from
    // "nothing readable".
    if (salvaged.empty()) return fail(kUnusableExtraction);
    return salvaged;
}

Result<ExtractValidation> validate_extraction(const db::DbPool& pool, std::string_view lang,
                                              std::string_view raw,
                                              const std::vector<ExtractCue>& cues) {
    const auto items = TRY(extraction_items(raw));
    const auto* content = language::content_lang_by_code(lang);
    // A language missing from the table is treated as one with spaces, so the word-limit test
    // applies.
    const bool no_spaces = content && content->no_word_spaces;
    ExtractValidation out;
    for (const auto& value : items) {
        auto item = read_raw_item(value);
        // Surface and meaning are the two texts an item cannot do without: one places it in the
        // transcript, the other is what the learner reads.
        if (!item || trim_unicode(item->surface).empty() || trim_unicode(item->meaning).empty()) {
            ++out.invalid;
            continue;
        }
        // Any other value, a missing one included, counts as sure, and a note sent along with it
        // is then ignored.
        const bool unsure = item->certainty == "unsure";
        std::optional<std::string> uncertainty;
        if (unsure) {
            auto note =
                item->uncertainty_note ? trim_unicode(*item->uncertainty_note) : std::string();
            // An unsure item always carries a note, the default one if the model gave none or only
            // blanks.
            uncertainty = note.empty() ? std::string(kDefaultUncertainty) : note;
        }
        auto normal =
            normalize_analysis(vocabulary::Analysis{item->kind, item->lemma, item->upos,
                                                    item->lexical, item->occurrence, uncertainty},
                               lang);
        if (!normal) {
            ++out.invalid;
            continue;
        }
        // The numbered cue first, then any other cue that holds the surface.
        const ExtractCue* cue = nullptr;
        std::pair<std::size_t, std::size_t> place;
        for (int pass = 0; pass < 2 && !cue; ++pass) {
            for (const auto& c : cues) {
                if ((c.number == item->cue) != (pass == 0)) continue;
                if (auto p = locate_item_surface(c.text, item->surface, no_spaces)) {
                    cue = &c;
                    place = *p;
                    break;
                }
            }
        }
        if (!cue) {
            ++out.unlocated;
            continue;
        }
        // The surface is cut out of the cue by the found range, so it has the transcript's
        // spelling, not the model's: "Gave up," is kept as "gave up".
        vocabulary::Occurrence occ{
            cue->subtitle_id, place.first, place.second,
            vocabulary::char_substring(cue->text, static_cast<std::int64_t>(place.first),
                                       static_cast<std::int64_t>(place.second - place.first)),
            cue->text};
        // Built from normalized values, so differently written items for one entry meet under the
        // same key. Kind and tag are part of it, which keeps a noun and a verb with the same lemma
        // apart.
        const std::string key = normal->entry_kind + "|" + normal->lemma + "|" + normal->upos;
        Candidate* same = nullptr;
        for (auto& c : out.candidates) {
            if (c.key == key) same = &c;
        }
        // A repeat adds only its occurrence; meaning, explanation and certainty stay those of the
        // first item. The pointer is used before anything is appended to candidates, which could
        // move the elements.
        if (same) {
            bool seen = false;
            for (const auto& o : same->occurrences) {
                // Cue and start decide whether a place is already listed; the end is not compared.
                if (o.subtitle_id == occ.subtitle_id && o.start == occ.start) seen = true;
            }
            if (!seen) same->occurrences.push_back(std::move(occ));
            continue;
        }
        Candidate c;
        c.key = key;
        // A type on a plain word, or one outside the known four, is dropped without rejecting the
        // item.
        if (normal->entry_kind == "expression" && item->expression_type &&
            known_expression_type(*item->expression_type)) {
            c.expression_type = item->expression_type;
        }
        // An entry with the same lemma and tag counts as in the deck. Only without one does the
        // looser search by lemma or surface run, and its hit is marked as a mere maybe.
        if (auto entry = TRY(find_existing_entry(pool, lang, normal->lemma, normal->upos, ""))) {
            c.deck = DeckInDeck{entry->card_id, entry->citation};
        } else if (auto match = TRY(
                       vocabulary::cards_matching_word(pool, lang, {normal->lemma, occ.surface}))) {
            c.deck = DeckMaybe{match->card_id, match->target_word};
        }
        // Has to come before normal is moved into the candidate below; likewise occ is moved only
        // after the deck search has used its surface.
        c.citation = vocabulary::format_lexical_features(lang, normal->lemma, normal->upos,
                                                         normal->lexical_features);
        c.meaning = trim_unicode(item->meaning);
        c.explanation = trim_unicode(item->explanation);
        c.unsure = unsure;
        c.analysis = std::move(*normal);
        c.occurrences.push_back(std::move(occ));
        out.candidates.push_back(std::move(c));
    }
    return out;
}

// Creates the card from a candidate and occurrence handed in by the caller. The study language is
// taken from the media item, not from the caller, and the analysis must pass normalization before
// anything is added.
Result<vocabulary::AddedCard> add_extracted_card(
    const db::DbPool& pool, std::int64_t video_id, std::string_view explain_lang,
    std::string_view cand_key, const vocabulary::Occurrence& occurrence,
    vocabulary::Analysis analysis, const std::optional<std::string>& card_type_id,
    const std::optional<std::string>& deck_id, vocabulary::AnalysisWake& wake) {
    const auto lang = language::study_lang_for_media(pool, video_id);
    auto normal = TRY(normalize_analysis(std::move(analysis), lang));
    auto added = TRY(vocabulary::add_card_core(
        pool, occurrence.subtitle_id, occurrence.surface, std::nullopt, card_type_id, deck_id,
        vocabulary::ProposedAnalysis{std::move(normal), static_cast<std::int64_t>(occurrence.start),
                                     static_cast<std::int64_t>(occurrence.end)},
        wake));
    // If the card was not newly created, the result goes back as it is and the candidate's mark is
    // not touched.
    if (!added.created) return added;
    // Follows the creation because the mark records the new card's id.
    TRY(mark_candidate_added(pool, video_id, cand_key, explain_lang, added.card_id));
    return added;
}

}  // namespace vellumora::card_content
