#pragma once
// The English lemmatiser: a word form from a subtitle becomes a headword and a coarse part of
// speech by fixed rules and a set of known dictionary words (no statistical model, no stemmer:
// stems are not headwords). Two smaller rules correct the silent "e" of lemmas that come from
// elsewhere. Lengths and suffix tests count bytes; vowels are the ASCII a, e, i, o, u.
//
// Parts of speech produced: "verb", "noun", "adjective", "adverb" or "" (none found).
// Pure functions; the irregular-forms table is built once on first use. Safe from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vellumora::lexicon {

using WordSet = std::unordered_set<std::string>;

// What a dictionary says of one single-word headword: the kinds of word its rows give, the
// kinds of those of its rows that carry a level, and the easiest level of each kind (1 for a1
// ... 6 for c2, 0 for none; by the kind's bit, noun first). A row without a part of speech
// counts as every kind.
namespace word_kind {
inline constexpr std::uint8_t kNoun = 1, kVerb = 2, kAdjective = 4, kAdverb = 8, kOther = 16;
inline constexpr std::uint8_t kAny = kNoun | kVerb | kAdjective | kAdverb | kOther;
inline constexpr std::size_t kCount = 5;
}  // namespace word_kind
struct KnownWord {
    std::uint8_t kinds = 0;
    std::uint8_t leveled = 0;
    std::array<std::uint8_t, word_kind::kCount> easiest{};
};
// Records a row of `kinds` graded at `rank` (1-6; 0 leaves the levels as they are).
void add_level(KnownWord& word, std::uint8_t kinds, int rank);
using KnownWords = std::unordered_map<std::string, KnownWord>;
// The kind bit of a stored part of speech ("noun", "verb" and the other verb kinds, "adjective",
// "adverb"; kOther for the rest, kAny for the empty text).
[[nodiscard]] std::uint8_t word_kind_of(std::string_view pos);

// (lemma in lower case, part of speech) of `word`; the known words decide which reductions hold,
// the first reduction in the rules' order whose candidate is known winning.
[[nodiscard]] std::pair<std::string, std::string> lemmatize_english(std::string_view word,
                                                                    const WordSet& known);
// The same rules, but where several candidates are known the dictionary's kinds and levels choose
// among them and the word itself. A candidate counts when it has a row of the kind its ending
// makes ("-ly" an adjective, "-ing"/"-ed"/"-ied" a verb, "-est"/"-er" an adjective or adverb,
// "-s", "-es", "-ies" a noun or verb); the candidates are the rules' (with the stem + "e" of
// "-er": looser, loose), then the lemmas WordNet's lists of irregular forms give the word (fled:
// flee, wives: wife), unless the word is graded itself (data, media). The lemma is the first
// candidate with a level for that kind, where the word's ending picks among graded ones ("-ches",
// "-shes", "-sses", "-xes" drop "-es"; "-ies" and "-ied" after a consonant give "-y" or "-ie":
// dies is die, not the ungraded dy; skied is the graded ski, sky having no level as a verb);
// else the word itself when it has a level; else the first candidate that counts; else the word
// itself when it is known; else the first known candidate (in these two ungraded choices, the
// word less its final "s" goes before a lemma of WordNet's lists, which goes before the other
// spelling rules': soles is sole, not WordNet's "sol"; oases is oasis, not the ungraded "oas"). A
// word known only without a level, as an adjective or adverb and not as a verb, is still tried as a
// comparative or superlative, whose stems then count only when graded as adjectives (older: old,
// faster: fast), unless WordNet's lists hold it to be no comparative (liver). Some candidates fit
// no kind, as their spelling could not have made the word: a stem + "e" of "-ing" after a vowel or
// "y" other than "u" (an "e" after a vowel stays: dyeing, seeing; "dying" is not "dye"; arguing is
// "argue"), a bare stem of one syllable ending consonant-vowel-consonant before "-ing", "-ed",
// "-er" or "-est" (that ending doubles it: "bating" is not "bat", "cutest" not "cut"), and a stem
// of "-es" that does not end in s, x, z, ch, sh or o ("suites" is not "suit").
[[nodiscard]] std::pair<std::string, std::string> lemmatize_english(std::string_view word,
                                                                    const KnownWords& known);

// The words around a word of running text, in their written case; each empty where there is
// none or punctuation stands between.
struct WordsAround {
    std::string_view before;       // the word right before
    std::string_view before_that;  // the word right before `before`
    std::string_view after;        // the word right after
};

// lemmatize_english for a word of running text, read with the words around it in its cue.
// Right after a determiner (an article, a possessive, "this", "these", "those", "no", "every",
// "each", "some", "any"; not "that" or "her"), an "-ing" or "-ed" form graded as a noun or an
// adjective keeps itself, before the irregular forms (the building, the seed shop, an
// interesting film), as a noun when graded as one; except "being" after a possessive, the gerund
// of "be" (its being taught), and after the determiners that also stand alone as pronouns
// ("this", "these", "those", "each", "some", "any"), where the form is a verb ("Is this
// working?", "Each used a different method", "Those living near the river") unless a word
// graded as a noun or adjective, and not as a pronoun, determiner, preposition or conjunction,
// follows it (those used cars) or it is graded as a noun after one that takes a singular noun
// (this building). Right after a form of "be" ("was", "isn't", "I'm", ...), an "-ed" form
// graded as an adjective keeps itself (she was tired; "is living" stays the verb) unless the
// verb the rules give it is the likelier reading, the passive: graded easier than the adjective
// ("is expected to" is "expect", the adjective being b2 and the verb a2), or as easy where the
// subject is not a pronoun naming people ("was developed" is "develop"; "I was worried", "they
// were married" keep the adjective). Everything else goes to lemmatize_english.
[[nodiscard]] std::pair<std::string, std::string> lemmatize_english_after(const WordsAround& around,
                                                                          std::string_view word,
                                                                          const KnownWords& known);

// The lemmas WordNet's lists of irregular forms give the lower-case `form` (wives: wife; leaves:
// leaf, leave), in the lists' order; empty for a form they do not list.
[[nodiscard]] std::vector<std::string> wordnet_lemmas(std::string_view form);

// The part of speech guessed from the ending of a lower-case word.
[[nodiscard]] std::string suffix_part_of_speech(std::string_view word);

// The lemma to keep for a (lemma, surface) pair from another analyser: Latin plurals keep their
// plural form, and a consonant-vowel-consonant lemma whose surface is lemma + "ing"/"ed" gets the
// "e" back when lemma + "e" is known. Otherwise the lemma exactly as given. `known` may be null.
[[nodiscard]] std::string restore_silent_e(std::string_view lemma, std::string_view surface,
                                           const WordSet* known);
[[nodiscard]] std::string restore_silent_e(std::string_view lemma, std::string_view surface,
                                           const KnownWords* known);
[[nodiscard]] inline std::string restore_silent_e(std::string_view lemma, std::string_view surface,
                                                  std::nullptr_t) {
    return restore_silent_e(lemma, surface, static_cast<const WordSet*>(nullptr));
}

// A lemma X + "e" with surface X + "ing"/"ed" becomes X when X is known and X + "e" is not;
// nullopt when the lemma stays.
[[nodiscard]] std::optional<std::string> revert_silent_e(std::string_view lemma,
                                                         std::string_view surface,
                                                         const WordSet& known);
[[nodiscard]] std::optional<std::string> revert_silent_e(std::string_view lemma,
                                                         std::string_view surface,
                                                         const KnownWords& known);

}  // namespace vellumora::lexicon
