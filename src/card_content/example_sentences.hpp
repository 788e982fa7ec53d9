#pragma once
// A card's generated example sentence: the prompt, the request and the cleaning of its reply,
// the context and sense it is written for, the speech file made for it, and the three ways in:
// a background task for a card just added or edited (the CardSentenceSpawner this area
// registers), one queued card of an example batch, and the learner's "another sentence"
// command.
//
// The background and batch ways store only while the card's word, sentence and generated
// sentence are still those the job was made from (one conditional UPDATE); the command stores
// unconditionally. Requests block; the speech step runs on the runtime's pool for blocking work.
// Safe from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "vocabulary/command_records.hpp"
#include "vocabulary/sentence_spawner.hpp"

namespace vellumora {
class App;
}
namespace vellumora::db {
class DbPool;
}
namespace vellumora::platform {
class CredentialStore;
}
namespace vellumora::llm {
struct ModelsFolder;
}

namespace vellumora::vocabulary {
class CardSpeech;
}

namespace vellumora::card_content {

struct SentencePromptInput {
    std::string_view word;
    std::string_view context;
    std::string_view language;  // a two-letter code
    std::optional<std::string_view> spelling;
    std::optional<std::string_view> sense;
    std::optional<std::string_view> previous_sentence;
};

[[nodiscard]] std::string build_sentence_prompt(const SentencePromptInput& in);

struct GeneratedSentence {
    std::string sentence;               // not empty, without the marking brackets
    std::optional<std::string> target;  // occurs in the sentence
};

// One request (150 tokens, 30 s, no JSON mode) and the cleaning of its reply: "Empty sentence
// response", "LLM returned empty sentence", or the provider's text.
[[nodiscard]] Result<GeneratedSentence> request_example_sentence(platform::CredentialStore& secrets,
                                                                 const llm::ModelsFolder& models,
                                                                 const std::string& prompt,
                                                                 float temperature);

// The card's cue with one neighbour on each side; `fallback` when that is blank or unreadable.
[[nodiscard]] std::string card_sentence_context(const db::DbPool& pool, std::int64_t media_id,
                                                std::int64_t subtitle_id,
                                                const std::string& fallback);

// The trimmed contextual meaning, else the trimmed definition, of a readable cached answer.
[[nodiscard]] std::optional<std::string> sense_from_cached_answer(
    const std::optional<std::string>& cached_answer);

// The speech file of a sentence through the card speech seam (the local synthesiser's clip,
// keyed by the card id). Blocking.
[[nodiscard]] Result<std::string> card_speech_file(vocabulary::CardSpeech& speech,
                                                   const std::string& text,
                                                   const std::string& card_id);

struct CardSentenceJob {
    std::string card_id;
    std::string word;
    std::string sentence;
    std::string context;
    std::optional<std::string> prior_generated;
    std::optional<std::string> spelling;
    std::optional<std::string> sense;
    float temperature = 0.6f;
};

// Request, speech file, guarded store. A card deleted or changed meanwhile stores nothing and
// is no error; a failed store is ignored.
[[nodiscard]] Result<void> generate_card_sentence(App& app, const CardSentenceJob& job);
// The batch way: the job from the stored card (its prior sentence and cached sense included).
[[nodiscard]] Result<void> generate_card_sentence_by_id(App& app, const std::string& card_id,
                                                        float temperature);

// The command vocab_regen_sentence.
[[nodiscard]] Result<vocabulary::RegenSentence> regenerate_card_sentence(
    App& app, const std::string& card_id);

// The spawner registered for the card commands: each call starts a detached task that logs
// "[vocab] sentence gen failed for {card id}: {error}" to standard error when it fails.
[[nodiscard]] std::shared_ptr<vocabulary::CardSentenceSpawner> make_card_sentence_spawner(App& app);

}  // namespace vellumora::card_content
