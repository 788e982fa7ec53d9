#pragma once
// A one-time repair of the application database, recorded by the setting
// "lemma_tokens_silent_e_dict_v2": word tokens and card words given a spurious final "e"
// (walking → "walke") go back to the dictionary word, and lemmas of the cloud service that lost
// a needed "e" (hoping → "hop") get it back. Everything in one transaction: a failure changes
// nothing and leaves the flag unset, so the next start tries again. Skipped without a
// dictionary. Of the dictionary it reads only the words its rules ask about, and nothing once
// the flag is set, so it leaves no word table in memory. Logged through the leveled logger.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::lexicon {

class Dictionary;

inline constexpr std::string_view kSilentERepairFlag = "lemma_tokens_silent_e_dict_v2";

struct SilentERepair {
    bool ran = false;  // false: already done or no dictionary
    std::int64_t reverted = 0;
    std::int64_t restored = 0;
    std::int64_t cards = 0;
};

// The repair's outcome, or the error that rolled it back (both also logged).
[[nodiscard]] Result<SilentERepair> repair_silent_e_lemmas(Dictionary& dictionary,
                                                           const db::DbPool& pool);

}  // namespace vellumora::lexicon
