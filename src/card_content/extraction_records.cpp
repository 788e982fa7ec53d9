/*
 * Converts the records of word extraction between JSON and C++ values. Readers stop at the first
 * problem and pass its message up through TRY, so one deck match or occurrence that does not read
 * fails the whole candidate around it. Writers append to a JsonWriter that the caller owns, and
 * nested records go through overloads of the same name. parse_candidate and serialize_candidate
 * work on whole text and have to mirror each other, because stored candidates are written by one
 * and read back by the other. A key renamed on one side makes rows already stored unreadable.
 */
#include "card_content/extraction_records.hpp"

#include <array>

#include "core/json_writer.hpp"
#include "core/record_reader.hpp"

namespace vellumora::card_content {
namespace {

constexpr std::string_view kDeckExpect = "internally tagged enum DeckMatch";

// Reduces the tag to a bool so that the array and object forms share one decision: true for
// `inDeck`, false for `maybe`. The match is exact, so `InDeck` is refused even though error texts
// use that spelling for the variant.
Result<bool> read_deck_tag(const Json& v) {
    if (!v.is_string()) return fail(mismatch_detail(v, "variant identifier"));
    const auto& s = v.get_ref<const std::string&>();
    if (s == "inDeck") return true;
    if (s == "maybe") return false;
    return fail("unknown variant `" + s + "`, expected `inDeck` or `maybe`");
}

}  // namespace

Result<DeckMatch> read_deck_match(const Json& value) {
    // The array form is the tag followed by the two fields: ["maybe", "c1", "run"] becomes a
    // DeckMaybe with card id c1 and target word run.
    if (value.is_array()) {
        if (value.empty()) return fail(missing_field_detail("kind"));
        const bool in_deck = TRY(read_deck_tag(value[0]));
        const std::string variant = in_deck ? "InDeck" : "Maybe";
        // The tag is not counted. ["inDeck", "c1"] has size 2, so fields is 1 and the error says
        // "invalid length 1"; four elements leave 3 and give the other message. Both checks have
        // to stay ahead of the reads of value[1] and value[2], which assume those elements exist.
        const std::size_t fields = value.size() - 1;
        if (fields < 2)
            return fail("invalid length " + std::to_string(fields) +
                        ", expected struct variant DeckMatch::" + variant + " with 2 elements");
        if (fields > 2)
            return fail("invalid length " + std::to_string(fields) +
                        ", expected fewer elements in array");
        auto id = TRY(as_string(value[1]));
        auto second = TRY(as_string(value[2]));
        if (in_deck) return DeckMatch{DeckInDeck{std::move(id), std::move(second)}};
        return DeckMatch{DeckMaybe{std::move(id), std::move(second)}};
    }
    if (!value.is_object()) return fail(mismatch_detail(value, kDeckExpect));
    const auto kind = value.find("kind");
    if (kind == value.end()) return fail(missing_field_detail("kind"));
    const bool in_deck = TRY(read_deck_tag(*kind));
    // The tag decides which key holds the second field, so it is read first.
    // {"kind":"maybe","cardId":"c1","citation":"x"} fails for want of targetWord; the citation key
    // is never looked at.
    const std::string_view second_key = in_deck ? "citation" : "targetWord";
    auto field = [&](std::string_view key) -> Result<std::string> {
        const auto it = value.find(std::string(key));
        if (it == value.end()) return fail(missing_field_detail(key));
        return as_string(*it);
    };
    auto id = TRY(field("cardId"));
    auto second = TRY(field(second_key));
    if (in_deck) return DeckMatch{DeckInDeck{std::move(id), std::move(second)}};
    return DeckMatch{DeckMaybe{std::move(id), std::move(second)}};
}

// Writes the object form, with the same tag and key names that read_deck_match looks up.
void write_json(JsonWriter& w, const DeckMatch& d) {
    w.begin_object();
    if (const auto* in = std::get_if<DeckInDeck>(&d)) {
        w.member("kind", "inDeck");
        w.member("cardId", in->card_id);
        w.member("citation", in->citation);
    } else {
        const auto& m = std::get<DeckMaybe>(d);
        w.member("kind", "maybe");
        w.member("cardId", m.card_id);
        w.member("targetWord", m.target_word);
    }
    w.end_object();
}

Result<Candidate> read_candidate(const Json& value) {
    // The field readers below fill c through references, so c is declared before them and returned
    // only after read_record_value has run. The order of the array is also the order of the
    // elements when a candidate arrives as a JSON array, so moving an entry changes that format.
    Candidate c;
    const std::array fields{
        text_field("key", c.key),
        RecordField{"analysis", FieldRule::Required,
                    [&c](const JsonIn& v) -> Result<void> {
                        c.analysis = TRY(vocabulary::read_analysis(v.json()));
                        return {};
                    }},
        text_field("citation", c.citation),
        optional_text_field("expressionType", c.expression_type),
        text_field("meaning", c.meaning),
        text_field("explanation", c.explanation),
        RecordField{"unsure", FieldRule::Required,
                    [&c](const JsonIn& v) -> Result<void> {
                        c.unsure = TRY(v.boolean());
                        return {};
                    }},
        RecordField{"occurrences", FieldRule::Required,
                    [&c](const JsonIn& v) -> Result<void> {
                        return v.list([&c](const JsonIn& o) -> Result<void> {
                            c.occurrences.push_back(TRY(vocabulary::read_occurrence(o.json())));
                            return {};
                        });
                    }},
        RecordField{"deck", FieldRule::Optional,
                    [&c](const JsonIn& v) -> Result<void> {
                        // An explicit null leaves the deck match empty, just as a missing key
                        // does. The writer emits null for a candidate without a match, so this
                        // branch is needed to read its output back.
                        if (v.is_null()) return {};
                        c.deck = TRY(read_deck_match(v.json()));
                        return {};
                    }},
    };
    TRY(read_record_value(value, "Candidate", fields));
    return c;
}

Result<Candidate> parse_candidate(std::string_view text) {
    return read_candidate(TRY(parse_strict(text)));
}

void write_json(JsonWriter& w, const Candidate& c) {
    w.begin_object();
    w.member("key", c.key);
    w.key("analysis");
    write_json(w, c.analysis);
    w.member("citation", c.citation);
    w.member("expressionType", c.expression_type);
    w.member("meaning", c.meaning);
    w.member("explanation", c.explanation);
    w.member("unsure", c.unsure);
    w.key("occurrences");
    w.begin_array();
    for (const auto& o : c.occurrences) write_json(w, o);
    w.end_array();
    w.key("deck");
    if (c.deck)
        write_json(w, *c.deck);
    else
        w.null();
    w.end_object();
}

// finish is called on the moved writer, which is done with after this, and its failure reaches the
// caller as a Result.
Result<std::string> serialize_candidate(const Candidate& c) {
    JsonWriter w;
    write_json(w, c);
    return std::move(w).finish();
}

// The number is the cue's label in the prompt and the subtitle id its database row; the two are
// read separately and need not agree. Only the id is kept when cues are saved.
Result<ExtractCue> read_extract_cue(const Json& value) {
    ExtractCue c;
    const std::array fields{
        RecordField{"number", FieldRule::Required,
                    [&c](const JsonIn& v) -> Result<void> {
                        c.number = TRY(v.u32());
                        return {};
                    }},
        RecordField{"subtitleId", FieldRule::Required,
                    [&c](const JsonIn& v) -> Result<void> {
                        c.subtitle_id = TRY(v.i64());
                        return {};
                    }},
        text_field("text", c.text),
    };
    TRY(read_record_value(value, "ExtractCue", fields));
    return c;
}

void write_json(JsonWriter& w, const ExtractValidation& v) {
    w.begin_object();
    w.member("candidates", v.candidates);
    // Every 32-bit unsigned count fits into a signed 64-bit integer, so the cast cannot change the
    // value.
    w.member("invalid", static_cast<std::int64_t>(v.invalid));
    w.member("unlocated", static_cast<std::int64_t>(v.unlocated));
    w.end_object();
}

// The card id stands beside the candidate rather than inside it, as in the table, where it has its
// own column and is not part of the candidate's JSON.
void write_json(JsonWriter& w, const ExtractLoadItem& i) {
    w.begin_object();
    w.key("candidate");
    write_json(w, i.candidate);
    w.member("addedCardId", i.added_card_id);
    w.end_object();
}

}  // namespace vellumora::card_content
