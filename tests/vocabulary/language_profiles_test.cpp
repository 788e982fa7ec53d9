// Language profiles: Italian articles stripped and put back, features of grammar readings, the
// analysis summary of a card, and the normalisation of grammar readings behind them.

#include "vocabulary/language_profiles.hpp"

#include <gtest/gtest.h>

#include "vocabulary/grammar.hpp"

namespace vellumora::vocabulary {
namespace {

// Checks string and map functions that need no database. A FeatureMap is the shared currency:
// grammar readings are turned into one, format_lexical_features reads Gender and Number from one
// to choose an article, and the card summary carries one beside the resulting citation. Stripping
// runs the other way, from an article back to a gender. Input that cannot be used gives an empty
// or absent value here, not an error.
TEST(LanguageProfiles, ItalianCitationForms) {
    struct Case {
        const char* lemma;
        const char* gender;
        bool plural;
        const char* citation;
    };
    // The word's opening decides the article, not just its gender: s plus consonant, z, gn and i
    // before a vowel take "lo", while other vowels and a silent h take "l'". A gender other than
    // Masc or Fem leaves the lemma bare.
    const Case cases[] = {
        {"studente", "Masc", false, "lo studente"}, {"sport", "Masc", false, "lo sport"},
        {"sale", "Masc", false, "il sale"},         {"gnomo", "Masc", false, "lo gnomo"},
        {"amico", "Masc", false, "l'amico"},        {"hotel", "Masc", false, "l'hotel"},
        {"iato", "Masc", false, "lo iato"},         {"zii", "Masc", true, "gli zii"},
        {"libri", "Masc", true, "i libri"},         {"casa", "Fem", false, "la casa"},
        {"amica", "Fem", false, "l'amica"},         {"forbici", "Fem", true, "le forbici"},
        {"Zaino", "Masc", false, "lo Zaino"},       {"oggetto", "Neut", false, "oggetto"},
    };
    for (const auto& c : cases) {
        FeatureMap f{{"Gender", c.gender}};
        // Number is set for plurals alone, so a map without it has to be read as singular.
        if (c.plural) f["Number"] = "Plur";
        EXPECT_EQ(format_lexical_features("it", c.lemma, "NOUN", f), c.citation) << c.lemma;
    }
    const FeatureMap masc{{"Gender", "Masc"}};
    // An article needs the exact tag "NOUN", a Gender and Italian; with one of these missing the
    // lemma comes back unchanged.
    EXPECT_EQ(format_lexical_features("it", "sale", "VERB", masc), "sale");
    EXPECT_EQ(format_lexical_features("it", "sale", "noun", masc), "sale");
    EXPECT_EQ(format_lexical_features("it", "sale", "NOUN", {}), "sale");
    EXPECT_EQ(format_lexical_features("es", "sal", "NOUN", masc), "sal");
}

TEST(LanguageProfiles, StrippingArticles) {
    using R = std::pair<std::string, std::optional<std::string>>;
    EXPECT_EQ(strip_noun_article("it", " La casa "), (R{"casa", "Fem"}));
    // The elided article fits both genders, so it is removed without yielding one. The typographic
    // apostrophe counts like the plain one.
    EXPECT_EQ(strip_noun_article("it", "l’amico"), (R{"amico", std::nullopt}));
    EXPECT_EQ(strip_noun_article("it", "L'amico"), (R{"amico", std::nullopt}));
    // An article with no noun after it stays, as does "il" when it merely begins a longer word.
    EXPECT_EQ(strip_noun_article("it", "il"), (R{"il", std::nullopt}));
    EXPECT_EQ(strip_noun_article("it", "ilarità"), (R{"ilarità", std::nullopt}));
    EXPECT_EQ(strip_noun_article("it", "gli  zii"), (R{"zii", "Masc"}));
    EXPECT_EQ(strip_noun_article("en", "the book"), (R{"the book", std::nullopt}));
    EXPECT_EQ(feature_profile("en").front().first, "Number");
    EXPECT_EQ(feature_profile("it").back().first, "x-it:Tense");
    EXPECT_EQ(feature_profile("fr").size(), 12u);
}

TEST(LanguageProfiles, FeaturesFromOneGrammarReadingOnly) {
    EXPECT_EQ(features_from_grammar(R"([{"pos":"noun","form":"plural"}])"),
              (FeatureMap{{"Number", "Plur"}}));
    // An empty map means the reading is known to carry no features; an absent result means nothing
    // could be concluded.
    EXPECT_EQ(features_from_grammar(R"([{"pos":"verb","form":"base"}])"), FeatureMap{});
    EXPECT_FALSE(features_from_grammar(
        R"([{"pos":"noun","form":"plural"},{"pos":"verb","form":"third_person"}])"));
    EXPECT_FALSE(features_from_grammar(std::nullopt));
    EXPECT_FALSE(grammar_label_features({"noun", "base"}));
}

TEST(LanguageProfiles, AnalysisSummaryOfACard) {
    auto s = build_card_analysis_view("it", "confirmed", "sale", "NOUN", "not json", "{broken",
                                      std::nullopt);
    EXPECT_TRUE(s.lexical_features.empty());
    EXPECT_EQ(s.citation, "sale");
    EXPECT_FALSE(s.proposed_analysis);
    EXPECT_FALSE(s.proposed_citation);

    // The proposal is cited from its own lemma and gender, so it has a citation even though the
    // card has none.
    s = build_card_analysis_view(
        "it", "proposed", std::nullopt, "NOUN", R"({"Gender":"Masc"})",
        R"({"entryKind":"word","lemma":"amica","upos":"NOUN","lexicalFeatures":{"Gender":"Fem"}})",
        "e");
    EXPECT_FALSE(s.citation);  // no lemma
    EXPECT_EQ(s.lexical_features.at("Gender"), "Masc");
    EXPECT_EQ(s.proposed_citation, "l'amica");
    EXPECT_EQ(s.analysis_error, "e");
}

TEST(GrammarReadings, NormalisedToAllowedPairsAtMostTwo) {
    // Trimming and lower-casing make the first two readings equal. The duplicate takes up no
    // place, which leaves room for "verb past" within the limit of two.
    const std::vector<GrammarReading> given{
        {" Noun ", " PLURAL "}, {"noun", "plural"}, {"verb", "past"}, {"adjective", "base"}};
    EXPECT_EQ(normalize_grammar_readings(given),
              (std::vector<GrammarReading>{{"noun", "plural"}, {"verb", "past"}}));
    EXPECT_TRUE(
        normalize_grammar_readings({{"adverb", "invariable"}, {"article", "base"}}).empty());
    EXPECT_EQ(grammar_json({{"noun", "plural"}}), R"([{"pos":"noun","form":"plural"}])");
    // Unreadable text, blanks, an object instead of an array and a reading without its form are
    // each treated as no grammar.
    for (const char* stored : {"not json", "   ", "{}", R"([{"pos":"noun"}])"}) {
        EXPECT_TRUE(grammar_is_empty(std::string(stored))) << stored;
    }
    // A reading may also be stored as a positional pair, part of speech first.
    EXPECT_EQ(normalize_grammar(R"([["noun","singular"]])").size(), 1u);
}

}  // namespace
}  // namespace vellumora::vocabulary
