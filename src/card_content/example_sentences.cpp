/*
 * Turns a flashcard into one generated example sentence: it builds a prompt, asks the language
 * model, cleans the reply, has a speech clip made and stores the result. The spawner and the by-id
 * entry both pack a job and end in generate_card_sentence, whose write is guarded by the values
 * the job was made from. The learner's regenerate command runs the same steps itself, so it can
 * pass on the previous sentence and report speech-thread and store errors. The order is fixed: the
 * clip is spoken from the cleaned sentence, and the store comes last, so a failed request leaves
 * the card as it was.
 */
#include "card_content/example_sentences.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/blocking.hpp"
#include "app/runtime.hpp"
#include "card_content/card_chat.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "language/content_lang.hpp"
#include "llm/config.hpp"
#include "llm/llm_state.hpp"
#include "llm/reply_extract.hpp"
#include "platform/credential_store.hpp"
#include "subtitles/subtitles.hpp"
#include "vocabulary/answer_records.hpp"
#include "vocabulary/card_speech.hpp"
#include "vocabulary/card_tts_spec.hpp"
#include "vocabulary/card_updates.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::card_content {
namespace {

// Trims, strips straight double quotes from both ends, then trims again because blanks may have
// sat inside the quotes: a reply of " She ran. " in quotes becomes She ran. with neither. A reply
// of nothing but quotes and blanks comes out empty, which the caller tests for.
std::string clean_reply_text(std::string_view text) {
    std::string t = trim_unicode(text);
    // The view points into t, so t has to stay alive and unchanged until the final trim has made
    // its own string.
    std::string_view v = t;
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return trim_unicode(v);
}

// English is the answer both for "en" and for a code the content language table does not hold, so
// the prompt always names some language.
std::string language_name(std::string_view code) {
    if (code == "en") return "English";
    if (const auto* entry = language::content_lang_by_code(code)) {
        return std::string(entry->english_name);
    }
    return "English";
}

// The speech file made on the pool for blocking work. `thread_error` receives the failure of
// the blocking work itself; an error of the speech service only means no file.
std::optional<std::string> speak_sentence(App& app, const std::string& sentence,
                                          const std::string& card_id,
                                          std::optional<std::string>* thread_error) {
    vocabulary::CardSpeech& speech = app.state<vocabulary::CardSpeech>();
    std::optional<std::string> path;
    // The work writes path by reference; path is read only once run_blocking has reported success.
    auto ran = run_blocking(app.runtime(), [&] {
        if (auto file = card_speech_file(speech, sentence, card_id)) path = std::move(*file);
    });
    if (!ran) {
        if (thread_error) *thread_error = ran.error().text();
        return std::nullopt;
    }
    return path;
}

// Adapts the card commands' spawner interface to this area. Its jobs carry no prior generated
// sentence, so the guarded store expects a card that has not been given one since.
class ContentSentenceSpawner final : public vocabulary::CardSentenceSpawner {
  public:
    explicit ContentSentenceSpawner(App& app) : app(app) {}

    // The context is read from the database here, on the caller's thread, before the task starts;
    // the model request and the speech step run inside the task.
    void spawn_card_sentence(const vocabulary::VocabCard& card) override {
        const auto& pool = app.state<AppState>().db;
        CardSentenceJob job{
            card.card_id,
            card.target_word,
            card.sentence,
            card_sentence_context(pool, card.media_id, card.subtitle_id, card.sentence),
            std::nullopt,
            card.surface_form,
            std::nullopt,
            temperature()};
        start(std::move(job));
    }

    void spawn_card_sentence_task(const std::string& card_id, const std::string& surface_form,
                                  const std::string& target_word,
                                  const std::string& sentence) override {
        start(CardSentenceJob{card_id, target_word, sentence, surface_form, std::nullopt,
                              surface_form, std::nullopt, temperature()});
    }

  private:
    // Read when the job is built, so a later change of the setting does not affect a task that has
    // already been spawned.
    float temperature() {
        return card_llm_temperature(app.state<llm::LlmState>(), app.state<llm::ModelsFolder>());
    }
    // The task owns its job and captures a plain App pointer instead of this, so it does not
    // depend on the spawner staying alive, but it does need the App. Nobody waits for the result,
    // which is why a failure can only be logged.
    void start(CardSentenceJob job) {
        App* a = &app;
        app.runtime().spawn([a, job = std::move(job)] {
            if (auto r = generate_card_sentence(*a, job); !r) {
                logging::diag("[vocab] sentence gen failed for " + job.card_id + ": " +
                              r.error().text());
            }
        });
    }

    App& app;
};

}  // namespace

// Optional parts appear only when they add something, so the smallest prompt holds just context,
// word, language and rules. The inputs are views and are copied into the returned string.
std::string build_sentence_prompt(const SentencePromptInput& in) {
    std::string p =
        "You are generating a short example sentence for a language-learning flashcard.\n\n"
        "Original context (transcribed speech — it may start or end mid-sentence, and may "
        "contain transcription errors):\n\"";
    p += in.context;
    p += "\"\n\nTarget word: \"";
    p += in.word;
    p += "\"\n";
    // A spelling equal to the headword would add nothing. Word "nasa" with spelling "NASA" adds
    // the line; "delve" with "delve" does not.
    if (in.spelling && *in.spelling != in.word) {
        p += "Spelling used in the source: \"";
        p += *in.spelling;
        p += "\" — reproduce this capitalization (the headword is lowercased for storage; the "
             "source may be an acronym or a proper noun)\n";
    }
    if (in.sense) {
        // A sense of only blanks is dropped, so the model never sees an empty sense label.
        const std::string sense = trim_unicode(*in.sense);
        if (!sense.empty()) p += "Sense this card teaches: " + sense + "\n";
    }
    // The double square brackets asked for here are what parse_marked_sentence looks for in the
    // reply, so the wording and that parser must change together.
    p += "\nTask: Write ONE short, natural-sounding example sentence in " +
         language_name(in.language) +
         " that:\n- Uses the target word, inflected however the sentence needs\n- Uses it in the "
         "SAME sense as the original context. This outranks every rule below: if the context is "
         "too fragmentary to tell, or reads as broken speech, write a plainly correct sentence "
         "for that sense rather than reusing the fragment's wording\n- Is a complete, "
         "grammatical sentence — never stitch together pieces of the context\n- Is shorter and "
         "simpler than the original context\n- Does not directly copy the original sentence\n\n"
         "Wrap the target word, exactly as you wrote it in the sentence, in double square "
         "brackets — for example: She [[delved]] into the archives. Mark it once. If the target "
         "is several words, wrap the whole stretch from its first word to its last.\n\nReturn "
         "only the sentence. No explanation, no quotation marks.";
    // Only regenerate_card_sentence fills this in; the job-based ways leave it unset even when the
    // card already has a generated sentence.
    if (in.previous_sentence) {
        p += "\n\nPrevious sentence (choose a different situation, but do NOT change the sense "
             "of the target word):\n\"";
        p += *in.previous_sentence;
        p += "\"";
    }
    return p;
}

// Two empty cases are told apart: no reply at all, and a reply that has nothing left after
// cleaning.
Result<GeneratedSentence> request_example_sentence(platform::CredentialStore& secrets,
                                                   const llm::ModelsFolder& models,
                                                   const std::string& prompt, float temperature) {
    CardChat chat{std::nullopt, prompt, 150, temperature, false, 30};
    auto reply = TRY(send_card_chat(secrets, models, chat));
    if (!reply) return fail("Empty sentence response");
    // Reasoning blocks go first, so that the quotes and blanks around the actual sentence are at
    // the ends when it is cleaned.
    const std::string cleaned = clean_reply_text(llm::strip_think_tags(*reply));
    auto marked = parse_marked_sentence(cleaned);
    // Taking out the brackets can bring a quote or blank to either end, so the text is cleaned a
    // second time.
    GeneratedSentence out{clean_reply_text(marked.text), std::nullopt};
    if (out.sentence.empty()) return fail("LLM returned empty sentence");
    // The second cleaning may have cut characters off the marked text. With a marked text of "Run
    // that begins with a quote, the sentence starts at Run, the search fails and target stays
    // unset, which keeps the promise that a target occurs in its sentence.
    if (marked.marked && out.sentence.find(*marked.marked) != std::string::npos) {
        out.target = std::move(marked.marked);
    }
    return out;
}

std::string card_sentence_context(const db::DbPool& pool, std::int64_t media_id,
                                  std::int64_t subtitle_id, const std::string& fallback) {
    auto context = subtitles::cue_context(pool, media_id, subtitle_id, 1);
    // Trimming serves only the blank test; the context is returned with its own spacing.
    if (context && !trim_unicode(*context).empty()) return std::move(*context);
    return fallback;
}

// An absent or unreadable answer gives no sense instead of an error, so the prompt merely loses
// its sense line.
std::optional<std::string> sense_from_cached_answer(
    const std::optional<std::string>& cached_answer) {
    if (!cached_answer) return std::nullopt;
    auto answer = vocabulary::parse_llm_answer(*cached_answer);
    if (!answer) return std::nullopt;
    // The order sets the preference: a contextual meaning of blanks and a definition "to dig" give
    // "to dig".
    for (const auto* text : {&answer->contextual_meaning, &answer->definition}) {
        std::string trimmed = trim_unicode(*text);
        if (!trimmed.empty()) return trimmed;
    }
    return std::nullopt;
}

Result<std::string> card_speech_file(vocabulary::CardSpeech& speech, const std::string& text,
                                     const std::string& card_id) {
    // The voice settings are read anew for each clip, so a changed setting applies from the next
    // sentence on.
    const vocabulary::EffectiveTts tts = vocabulary::parse_tts_engine(
        vocabulary::read_card_tts_spec(), speech.local_voice_available(), false);
    auto path = TRY(speech.synthesize_card_clip(text, card_id, tts, false));
    return path.string();
}

// Common end of the spawned and batch ways. An error comes only from the model request; a missing
// clip or a skipped write still counts as success.
Result<void> generate_card_sentence(App& app, const CardSentenceJob& job) {
    const auto& pool = app.state<AppState>().db;
    auto card = vocabulary::get_vocab_card(pool, job.card_id);
    // A card that cannot be loaded does not stop the job: the language falls back to the general
    // target language and the guarded store decides later whether anything is written.
    const std::string lang = card ? vocabulary::card_language(pool, card->lang, card->media_id)
                                  : language::target_language(pool);
    // The prompt input holds views into job and lang, so both must outlive the
    // build_sentence_prompt call below.
    SentencePromptInput in{job.word, job.context, lang, std::nullopt, std::nullopt, std::nullopt};
    if (job.spelling) in.spelling = *job.spelling;
    if (job.sense) in.sense = *job.sense;
    auto& secrets = app.states().state<platform::CredentialStore>();
    const auto made = TRY(request_example_sentence(secrets, app.state<llm::ModelsFolder>(),
                                                   build_sentence_prompt(in), job.temperature));
    // Passing nullptr drops even a failure of the blocking work; the sentence is then stored
    // without audio.
    const auto audio = speak_sentence(app, made.sentence, job.card_id, nullptr);
    // A card that was deleted or changed meanwhile is left alone; a failed write is not the
    // generation's failure.
    (void)vocabulary::store_generated_sentence_if_unchanged(pool, job.card_id, job.word,
                                                            job.sentence, job.prior_generated,
                                                            made.sentence, made.target, audio);
    return {};
}

// Unlike the spawner's jobs, this one records the card's present generated sentence, so the guard
// accepts replacing exactly that one. A card that cannot be loaded is an error here.
Result<void> generate_card_sentence_by_id(App& app, const std::string& card_id, float temperature) {
    const auto& pool = app.state<AppState>().db;
    const vocabulary::VocabCard card = TRY(vocabulary::get_vocab_card(pool, card_id));
    CardSentenceJob job{card.card_id,
                        card.target_word,
                        card.sentence,
                        card_sentence_context(pool, card.media_id, card.subtitle_id, card.sentence),
                        card.generated_sentence,
                        card.surface_form,
                        sense_from_cached_answer(card.cached_answer),
                        temperature};
    return generate_card_sentence(app, job);
}

// Runs while the learner waits for the answer, so failures are returned instead of logged or
// ignored.
Result<vocabulary::RegenSentence> regenerate_card_sentence(App& app, const std::string& card_id) {
    const auto& pool = app.state<AppState>().db;
    const vocabulary::VocabCard card = TRY(vocabulary::get_vocab_card(pool, card_id));
    const std::string context =
        card_sentence_context(pool, card.media_id, card.subtitle_id, card.sentence);
    const auto sense = sense_from_cached_answer(card.cached_answer);
    const std::string lang = vocabulary::card_language(pool, card.lang, card.media_id);
    const auto& models = app.state<llm::ModelsFolder>();
    const float temperature = card_llm_temperature(app.state<llm::LlmState>(), models);
    SentencePromptInput in{card.target_word,  context,      lang,
                           card.surface_form, std::nullopt, std::nullopt};
    if (sense) in.sense = *sense;
    // Shown to the model so that it picks another situation; the store below does not compare
    // against it.
    if (card.generated_sentence) in.previous_sentence = *card.generated_sentence;
    auto& secrets = app.states().state<platform::CredentialStore>();
    auto made =
        TRY(request_example_sentence(secrets, models, build_sentence_prompt(in), temperature));
    std::optional<std::string> thread_error;
    const auto audio = speak_sentence(app, made.sentence, card.card_id, &thread_error);
    // Leaves before the store, so the card keeps its old sentence. An error of the speech service
    // itself does not get here and only means a sentence without audio.
    if (thread_error) return fail("TTS thread: " + *thread_error);
    TRY(vocabulary::store_generated_sentence(pool, card.card_id, made.sentence, made.target, audio,
                                             now_ms()));
    // The moves are left until after the store, which still needs both values.
    return vocabulary::RegenSentence{std::move(made.sentence), std::move(made.target)};
}

// The spawner keeps a reference to app, so app must outlive the returned pointer.
std::shared_ptr<vocabulary::CardSentenceSpawner> make_card_sentence_spawner(App& app) {
    return std::make_shared<ContentSentenceSpawner>(app);
}

}  // namespace vellumora::card_content
