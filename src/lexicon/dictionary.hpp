#pragma once
// The word dictionary "dictionary.db" (in the data folder) read two ways: the Lexicon, the whole
// `dictionary` table held in memory by the area's Dictionary state and shared read-only, and the
// small level operations of the level lookup and coverage (ranks, the choice of one entry among
// several, levels from word frequency, phrase levels, score weights). Safe from any thread.
//
// On a first start the file is made and set up in the background (the seed copy and the list
// imports, the area's start); every reader of the file goes through the Dictionary state, which
// makes a reader wait until that work has ended, or does it itself when nobody has begun it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "core/text.hpp"
#include "lexicon/lemmatizer.hpp"

namespace vellumora::lexicon {

inline constexpr std::string_view kDictionaryFileName = "dictionary.db";

// (part of speech, level), both exactly as stored; either may be empty.
struct DictEntry {
    std::string pos;
    std::string cefr;
    bool operator==(const DictEntry&) const = default;
};

struct LexiconPhrase {
    std::string text;                 // the headword trimmed and lower-cased
    std::vector<std::string> tokens;  // at least 2
    std::string pos;
    std::string cefr;
};

struct Lexicon {
    std::vector<LexiconPhrase> phrases;  // in table order
    KnownWords words;  // every single-word headword, with or without a level, and its kinds
    std::unordered_map<std::string, std::vector<DictEntry>> entries;  // leveled rows only
};

// Reads the `dictionary` table of the file at `path` ("dictionary.db not found at {path}" when
// it is missing; the database's text when it cannot be opened or read).
[[nodiscard]] Result<Lexicon> load_lexicon(const std::filesystem::path& path);
// Of the words in `wanted`, those that are single-word headwords of the file at `path`, read as
// load_lexicon reads them, in one pass over the table that keeps nothing else (load_lexicon's
// errors).
[[nodiscard]] Result<WordSet> load_known_words(const std::filesystem::path& path,
                                               const WordSet& wanted);

// The dictionary of one data folder, registered as state by the lexicon area's install (tests
// make their own): its Lexicon is loaded on the first successful call and kept for the life of
// the object; a failed load is not kept, so a later call tries again. Safe from any thread.
class Dictionary {
  public:
    // `prepare`, when given, is the work that makes the file ready (it cannot fail: it reports
    // its own failures); it runs once, on the first call of prepare() or of a reader.
    explicit Dictionary(std::filesystem::path data_dir, std::function<void()> prepare = {});
    // Runs the preparation, or waits for the call that is running it; returns at once after it.
    void prepare();
    // "dictionary.db" in the data folder, once prepared.
    [[nodiscard]] const std::filesystem::path& ready_file();
    // The Lexicon of "dictionary.db" in the data folder, once prepared (load_lexicon's errors).
    [[nodiscard]] Result<std::shared_ptr<const Lexicon>> lexicon();

  private:
    const std::filesystem::path path;
    std::function<void()> preparation;
    std::once_flag prepared;
    std::mutex lock;
    std::shared_ptr<const Lexicon> loaded;
};

// a1 = 1 ... c2 = 6 after lower-casing; 0 for anything else.
[[nodiscard]] int level_rank(std::string_view level);
// One level up, "c2" staying "c2"; any other text lower-cased.
[[nodiscard]] std::string next_level(std::string_view level);
// next_level of the hardest level (the later one on a tie); none without a ranked level.
[[nodiscard]] std::optional<std::string> level_above_hardest(
    const std::vector<std::string>& levels);
// 2.5 <= z < 3.5: "c2"; 3.5 <= z <= 4.5: "c1" (compared as a 32-bit float); else none.
[[nodiscard]] std::optional<std::string> level_from_zipf(double zipf);
// The entry for a wanted part of speech ("verb" takes any verb kind), else the only entry, else
// the first verb, noun, adjective, adverb, else the first.
[[nodiscard]] std::optional<DictEntry> choose_dictionary_entry(
    const std::vector<DictEntry>& entries, const std::optional<std::string>& wanted);
// choose_dictionary_entry over the Lexicon's entries of `lemma`, where only "verb", "noun",
// "adjective" and "adverb" count as wanted.
[[nodiscard]] std::optional<DictEntry> lexicon_lookup(const Lexicon& lex, const std::string& lemma,
                                                      std::string_view wanted);
[[nodiscard]] float pos_weight(std::string_view pos);
[[nodiscard]] float cefr_weight(std::string_view level);
[[nodiscard]] float level_score(std::string_view level, std::string_view pos);

// A multi-word headword without its placeholder words ("take sb/sth away" gives "take away");
// none when fewer than two words remain or none was dropped.
[[nodiscard]] std::optional<std::string> slot_free_headword(std::string_view headword);

// Splits at Unicode white space, dropping empty pieces.
[[nodiscard]] std::vector<std::string> split_white(std::string_view text);

}  // namespace vellumora::lexicon
