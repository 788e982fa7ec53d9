// The lexical analysis records: what the readers accept and refuse, and what the writers write.

#include "vocabulary/analysis_records.hpp"

#include <gtest/gtest.h>

#include "core/json_writer.hpp"

namespace vellumora::vocabulary {
namespace {

// Feeds literal JSON to the readers of the lexical analysis records and compares the writers'
// output with exact strings, so key order, nulls and defaults are all part of what is checked. A
// whole analysis goes through parse_analysis and serialize_analysis. The smaller records are read
// from an already parsed Json value, and written() turns a record back into text through its
// write_json overload and a fresh JsonWriter.
template <class T>
std::string written(const T& record) {
    JsonWriter w;
    write_json(w, record);
    // finish() takes the writer as an rvalue, so w is spent after this line and its text has to be
    // kept in a local.
    auto text = std::move(w).finish();
    EXPECT_TRUE(text);
    // A failed finish has already been recorded by the EXPECT; returning an empty string lets the
    // caller's comparison fail too, instead of reading a result that holds nothing.
    return text ? *text : "";
}

TEST(AnalysisRecord, ReadsDefaultsAndWritesEveryKeyButAbsentUncertainty) {
    // The unknown key "extra" is skipped with its nested value, and both feature maps are left out
    // to show that they default to empty.
    auto a =
        parse_analysis(R"({"lemma":"run","upos":"VERB","entryKind":"word","extra":{"x":[1]}})");
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_TRUE(a->lexical_features.empty());
    EXPECT_FALSE(a->uncertainty);
    // The writer has its own key order: entryKind comes first although lemma was read first. Empty
    // maps are written as {}, while an unset uncertainty drops its key.
    EXPECT_EQ(*serialize_analysis(*a),
              R"({"entryKind":"word","lemma":"run","upos":"VERB","lexicalFeatures":{},)"
              R"("occurrenceFeatures":{}})");

    // A null uncertainty is none; feature maps come out sorted whatever order they were read in.
    a = parse_analysis(
        R"({"entryKind":"word","lemma":"a","upos":"NOUN","lexicalFeatures":{"Number":"Sing",)"
        R"("Gender":"Masc"},"uncertainty":null})");
    ASSERT_TRUE(a);
    EXPECT_EQ(*serialize_analysis(*a),
              R"({"entryKind":"word","lemma":"a","upos":"NOUN","lexicalFeatures":{"Gender":"Masc",)"
              R"("Number":"Sing"},"occurrenceFeatures":{}})");

    // The array form: three to six elements.
    a = parse_analysis(R"(["word","run","VERB"])");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->lemma, "run");
    // Elements are positional: entryKind, lemma, upos, lexical features, occurrence features,
    // uncertainty. The "Tense" map sits fifth, so it must land in occurrence_features.
    a = parse_analysis(R"(["word","run","VERB",{},{"Tense":"Past"},"maybe"])");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->occurrence_features.at("Tense"), "Past");
    EXPECT_EQ(a->uncertainty, "maybe");
}

TEST(AnalysisRecord, RefusesWhatTheRulesRefuse) {
    struct Case {
        const char* text;
        const char* error_part;
    };
    // A feature map may be missing but may not be null, and its values must be strings. In the
    // array form two elements are too few and seven too many, each with its own message.
    const Case cases[] = {
        {R"({"lemma":"run","upos":"VERB"})", "missing field `entryKind`"},
        {R"({"entryKind":"word","lemma":"a","lemma":"b","upos":"X"})", "duplicate field `lemma`"},
        {R"({"entryKind":"word","lemma":"a","upos":"X","lexicalFeatures":null})",
         "invalid type: null"},
        {R"({"entryKind":"word","lemma":"a","upos":"X","lexicalFeatures":{"Number":1}})",
         "invalid type: integer `1`"},
        {R"(["word","run"])", "struct Analysis with 6 elements"},
        {R"(["word","run","VERB",{},{},null,"more"])", "fewer elements in array"},
        {R"("word")", "expected struct Analysis"},
    };
    for (const auto& c : cases) {
        auto a = parse_analysis(c.text);
        ASSERT_FALSE(a) << c.text;
        // Matching a fragment leaves the rest of the message free to change; the full text is
        // printed on failure.
        EXPECT_NE(a.error().text().find(c.error_part), std::string::npos)
            << c.text << " -> " << a.error().text();
    }
    // A value that came parsed keeps the last of two equal keys.
    auto v =
        read_analysis(Json::parse(R"({"entryKind":"word","lemma":"a","lemma":"b","upos":"X"})"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->lemma, "b");
}

TEST(AnalysisRecord, OccurrenceWordRefAndPairs) {
    auto o = read_occurrence(Json::parse(R"({"subtitleId":-5,"start":0,"end":3,"surface":"Run",)"
                                         R"("cueText":"Run now"})"));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->subtitle_id, -5);
    EXPECT_EQ(written(*o),
              R"({"subtitleId":-5,"start":0,"end":3,"surface":"Run","cueText":"Run now"})");
    // The array form is checked as strictly as the object: a negative start, an end written as 2.0
    // and a missing cue text are each refused, although a negative subtitle id was accepted above.
    EXPECT_FALSE(read_occurrence(Json::parse(R"([1,-1,3,"a","b"])")));
    EXPECT_FALSE(read_occurrence(Json::parse(R"([1,0,2.0,"a","b"])")));
    EXPECT_FALSE(read_occurrence(Json::parse(R"([1,0,2,"a"])")));

    // A missing pos reads as none but is written back as null, unlike uncertainty in an analysis,
    // whose key disappears.
    auto w = read_word_ref(Json::parse(R"({"lemma":"run"})"));
    ASSERT_TRUE(w);
    EXPECT_EQ(written(*w), R"({"lemma":"run","pos":null})");
    w = read_word_ref(Json::parse(R"(["run"])"));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->pos);

    auto pair = read_lemma_pos_pair(Json::parse(R"(["run",null])"));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, "run");
    EXPECT_FALSE(pair->second);
    // A pair needs both elements, even when the second is null, whereas a word ref accepts a
    // one-element array. An object with index keys is not a pair either.
    EXPECT_FALSE(read_lemma_pos_pair(Json::parse(R"(["run"])")));
    EXPECT_FALSE(read_lemma_pos_pair(Json::parse(R"({"0":"run","1":null})")));
}

TEST(AnalysisRecord, SummaryMembersAreWrittenInlineWithEmptyFeaturesAsAnObject) {
    CardAnalysisSummary s;
    s.analysis_state = "pending";
    JsonWriter w;
    // write_summary_members adds members without braces, so the caller must open the object before
    // it and close it after.
    w.begin_object();
    write_summary_members(w, s);
    w.end_object();
    EXPECT_EQ(
        *std::move(w).finish(),
        R"({"analysisState":"pending","lemma":null,"upos":null,"lexicalFeatures":{},)"
        R"("citation":null,"proposedAnalysis":null,"proposedCitation":null,"analysisError":null})");
}

TEST(AnalysisRecord, ViewAndMatchWriteEveryKey) {
    AnalysisView v;
    v.card_id = "c";
    v.state = "none";
    // Allowed features are written as an array of [name, values] pairs, not as an object like the
    // other feature maps.
    v.allowed_features = {{"Number", {"Sing", "Plur"}}};
    EXPECT_EQ(
        written(v),
        R"({"cardId":"c","state":"none","surface":"","sentence":"","lang":"","proposed":null,)"
        R"("error":null,"proposedCitation":null,"allowedFeatures":[["Number",["Sing","Plur"]]],)"
        R"("existing":null,"foldable":false,"foldDropsOrganization":false})");
    AnalysisMatch m{ExistingCardRef{"e", "il sale", 2}, true};
    EXPECT_EQ(written(m),
              R"({"existing":{"cardId":"e","citation":"il sale","forms":2},"foldable":true})");
}

}  // namespace
}  // namespace vellumora::vocabulary
