#pragma once
// The English lemmatiser: a word form from a subtitle becomes a headword and a coarse part of
// speech by fixed rules and a set of known dictionary words (no statistical model, no stemmer:
// stems are not headwords). Two smaller rules correct the silent "e" of lemmas that come from
// elsewhere. Lengths and suffix tests count bytes; vowels are the ASCII a, e, i, o, u.
//
// Parts of speech produced: "verb", "noun", "adjective", "adverb" or "" (none found).
// Pure functions; the irregular-forms table is built once on first use. Safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace vellumora::lexicon {

using WordSet = std::unordered_set<std::string>;

// (lemma in lower case, part of speech) of `word`; the known words decide which reductions hold.
[[nodiscard]] std::pair<std::string, std::string> lemmatize_english(std::string_view word,
                                                                    const WordSet& known);

// The part of speech guessed from the ending of a lower-case word.
[[nodiscard]] std::string suffix_part_of_speech(std::string_view word);

// The lemma to keep for a (lemma, surface) pair from another analyser: Latin plurals keep their
// plural form, and a consonant-vowel-consonant lemma whose surface is lemma + "ing"/"ed" gets the
// "e" back when lemma + "e" is known. Otherwise the lemma exactly as given. `known` may be null.
[[nodiscard]] std::string restore_silent_e(std::string_view lemma, std::string_view surface,
                                           const WordSet* known);

// A lemma X + "e" with surface X + "ing"/"ed" becomes X when X is known and X + "e" is not;
// nullopt when the lemma stays.
[[nodiscard]] std::optional<std::string> revert_silent_e(std::string_view lemma,
                                                         std::string_view surface,
                                                         const WordSet& known);

}  // namespace vellumora::lexicon
