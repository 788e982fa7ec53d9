#pragma once
// Two further signals of the learner model: the vocabulary-card counts and the lexical
// diversity (MTLD) of the learner's own tracked speaker. The report only reads and never fails:
// a read that fails leaves its signal out. Safe from any thread.

#include <cstdint>
#include <optional>
#include <span>

#include "core/json.hpp"

namespace vellumora::db {
class DbPool;
}
namespace vellumora::vocabulary {
struct VocabStats;
}

namespace vellumora::prosody {

struct VocabSignals {
    std::int64_t total = 0;
    std::int64_t mature = 0;
    std::int64_t due_now = 0;
    std::int64_t reviewed_today = 0;
};

struct DiversitySignals {
    float mtld = 0;
    std::optional<float> trend;
    std::uint64_t days = 0;
};

struct LearnerSignals {
    std::optional<VocabSignals> vocab;
    std::optional<DiversitySignals> diversity;
};

// None without statistics or without a single card.
[[nodiscard]] std::optional<VocabSignals> vocab_signals(const vocabulary::VocabStats* stats);
// From MTLD values newest first: the mean of the newest 20 and, with 20 or more, the mean of the
// newest 10 minus that of the 10 before them. None without a value.
[[nodiscard]] std::optional<DiversitySignals> diversity_signals(std::span<const double> mtld);

[[nodiscard]] LearnerSignals learner_signals_report(const db::DbPool& pool);

// {"vocab":{"total","mature","due_now","reviewed_today"}|null,
//  "diversity":{"mtld","trend","days"}|null}; a value that is not finite is null.
[[nodiscard]] OrderedJson learner_signals_json(const LearnerSignals& signals);

}  // namespace vellumora::prosody
