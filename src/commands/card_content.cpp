/*
 * Connects named commands for vocabulary cards to the functions in card_content, vocabulary and
 * llm that do the work. The ArgReader specializations come first, because they turn a command's
 * JSON arguments into typed values before a handler runs and report a bad value as plain text. The
 * handlers are thin: they take app-held objects and arguments, reorder or default a few of them,
 * and pass the result or error back. State shared between calls lives in those app-held objects:
 * the analysis wake, the picture jobs and the database. Registration starts at
 * register_card_content_commands, which also pulls in the analysis commands.
 */
#include "commands/card_content.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "card_content/analysis_model.hpp"
#include "card_content/analysis_review.hpp"
#include "card_content/answer_prompts.hpp"
#include "card_content/card_image_brief.hpp"
#include "card_content/card_image_draw.hpp"
#include "card_content/card_translation.hpp"
#include "card_content/example_batches.hpp"
#include "card_content/example_sentences.hpp"
#include "card_content/extraction.hpp"
#include "card_content/extraction_store.hpp"
#include "card_content/ipa_grammar_fill.hpp"
#include "card_content/nonwords.hpp"
#include "llm/config.hpp"
#include "llm/image_provider.hpp"
#include "llm/llm_state.hpp"
#include "platform/credential_store.hpp"
#include "vocabulary/analysis_store.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/example_queue.hpp"
#include "vocabulary/merge_store.hpp"
#include "vocabulary/sentence_spawner.hpp"

namespace vellumora {

// Lets a handler declare a VisualBrief parameter directly. The reader interface carries its error
// as a string, so the richer error of read_visual_brief is flattened with text() here.
template <>
struct ArgReader<card_content::VisualBrief> {
    static std::expected<card_content::VisualBrief, std::string> read(const Json& v) {
        auto r = card_content::read_visual_brief(v);
        if (!r) return std::unexpected(r.error().text());
        return std::move(*r);
    }
};

// Same pattern as the VisualBrief reader: read_layer decides what is valid, and the parsed value
// is moved out of the temporary result.
template <>
struct ArgReader<card_content::Layer> {
    static std::expected<card_content::Layer, std::string> read(const Json& v) {
        auto r = card_content::read_layer(v);
        if (!r) return std::unexpected(r.error().text());
        return std::move(*r);
    }
};

// Used through std::optional for the picture brief's template argument. The value is copied out
// instead of moved, unlike in the two readers above.
template <>
struct ArgReader<card_content::BriefTemplate> {
    static std::expected<card_content::BriefTemplate, std::string> read(const Json& v) {
        auto r = card_content::read_template(v);
        if (!r) return std::unexpected(r.error().text());
        return *r;
    }
};

// Has no parser to delegate to, so it matches the JSON string against the known styles by name.
template <>
struct ArgReader<llm::ImageStyle> {
    static std::expected<llm::ImageStyle, std::string> read(const Json& v) {
        // Comparing with image_style_name keeps the accepted spelling equal to the one the llm
        // code gives out. A new style has to be added to this list, or it is refused as unknown.
        for (auto s : {llm::ImageStyle::Illustration, llm::ImageStyle::Photo,
                       llm::ImageStyle::LineDrawing}) {
            // The is_string test must stay first: get<std::string> throws on a number or null,
            // while this order lets such values fall through to the error below.
            if (v.is_string() && v.get<std::string>() == llm::image_style_name(s)) return s;
        }
        // The names are written out by hand here, so this text has to be kept in step with the
        // list in the loop.
        return std::unexpected(std::string(
            "unknown variant, expected one of `illustration`, `photo`, `line_drawing`"));
    }
};

}  // namespace vellumora

namespace vellumora {

// Shared reader for types whose parser already has the shape Result<T>(const Json&). The parser is
// a template argument, so it is bound at compile time and each type below needs just one line to
// get its reader.
template <class T, Result<T> (*Read)(const Json&)>
struct AnalysisArg {
    static std::expected<T, std::string> read(const Json& v) {
        auto r = Read(v);
        if (!r) return std::unexpected(r.error().text());
        return std::move(*r);
    }
};
// An empty body is enough, since the static read is inherited from AnalysisArg. These
// specializations have to stand before the registrations that use them; C++ does not allow one to
// be declared after its first implicit instantiation.
template <>
struct ArgReader<vocabulary::Analysis>
    : AnalysisArg<vocabulary::Analysis, vocabulary::read_analysis> {};
template <>
struct ArgReader<vocabulary::Occurrence>
    : AnalysisArg<vocabulary::Occurrence, vocabulary::read_occurrence> {};
template <>
struct ArgReader<card_content::Candidate>
    : AnalysisArg<card_content::Candidate, card_content::read_candidate> {};
template <>
struct ArgReader<card_content::ExtractCue>
    : AnalysisArg<card_content::ExtractCue, card_content::read_extract_cue> {};
// Also serves the optional choices of vocab_merge_entries.
template <>
struct ArgReader<vocabulary::MergeChoices>
    : AnalysisArg<vocabulary::MergeChoices, vocabulary::read_merge_choices> {};

}  // namespace vellumora

namespace vellumora::commands {
namespace {

namespace voc = vocabulary;
using Ids = std::vector<std::string>;

Result<voc::AnalysisView> vocab_analysis_get(AppState& state, std::string card_id) {
    return card_content::analysis_view(state.db, card_id);
}

// Looks up a match for a lemma and upos supplied by the caller, so the answer can be asked for
// before vocab_analysis_confirm is called with those values.
Result<voc::AnalysisMatch> vocab_analysis_match(AppState& state, std::string card_id,
                                                std::string lemma, std::string upos) {
    return card_content::analysis_match(state.db, card_id, lemma, upos);
}

// The caller sends the whole analysis back, which may differ from the stored one. The decision
// text and the optional attach_to go on unchanged; confirm_analysis gives them their meaning and
// returns the fold result.
Result<voc::FoldResult> vocab_analysis_confirm(AppState& state, std::string card_id,
                                               voc::Analysis analysis, std::string decision,
                                               std::optional<std::string> attach_to) {
    return card_content::confirm_analysis(state.db, card_id, std::move(analysis), decision,
                                          attach_to);
}

// Takes ids alone, with no analysis and no decision, so nothing can be edited on this path. Use
// vocab_analysis_confirm when a card needs a changed analysis or a target to attach to.
Result<card_content::ConfirmManyResult> vocab_analysis_confirm_many(AppState& state, Ids card_ids) {
    return card_content::confirm_many_analyses(state.db, card_ids);
}

// Reject and retry run the same reset_card_analyses and differ in its last flag: true here, false
// for a retry. Swapping the two flags would still compile.
Result<std::uint64_t> vocab_analysis_reject(AppState& state, Ids card_ids) {
    return voc::reset_card_analyses(state.db, card_ids, true);
}

// Resets the cards and then signals the analysis wake, which vocab_analysis_reject does not do.
Result<std::uint64_t> vocab_analysis_retry(AppState& state, voc::AnalysisWake& wake, Ids card_ids) {
    // A failed reset returns from here, so the wake is not signalled for cards that were not
    // reset.
    const auto changed = TRY(voc::reset_card_analyses(state.db, card_ids, false));
    // Must follow the reset: whoever is woken then finds the cards already reset. Notifying first
    // could let it look too early and go back to waiting.
    wake.notify();
    return changed;
}

// The parameters arrive as level, study language, explain language, but extraction_prompt wants
// the level last. All three are strings, so the compiler would not notice a wrong order.
std::string vocab_extract_prompt(std::string level, std::string study_lang,
                                 std::string explain_lang) {
    return card_content::extraction_prompt(study_lang, explain_lang, level);
}

// Checks the raw extraction text against the cues it was made from, with the database at hand.
// Nothing is passed on to the save functions; storing is a separate call to vocab_extract_save.
Result<card_content::ExtractValidation> vocab_extract_validate(
    AppState& state, std::string lang, std::string raw,
    std::vector<card_content::ExtractCue> cues) {
    return card_content::validate_extraction(state.db, lang, raw, cues);
}

// Stores both halves of one extraction: the candidates, and the cues they were taken from. Both
// are filed under the video and the explain language, the same pair that the load and analyzed
// commands ask by.
Result<void> vocab_extract_save(AppState& state, std::int64_t video_id, std::string lang,
                                std::string explain_lang,
                                std::vector<card_content::ExtractCue> cues,
                                std::vector<card_content::Candidate> candidates) {
    // Candidates go first, and an error here ends the command before the cues are written. The
    // cues are therefore not recorded for a run whose candidates failed to save.
    TRY(card_content::save_extraction_candidates(state.db, video_id, lang, explain_lang,
                                                 candidates));
    return card_content::save_extraction_cues(state.db, video_id, explain_lang, cues);
}

Result<std::vector<card_content::ExtractLoadItem>> vocab_extract_load(AppState& state,
                                                                      std::int64_t video_id,
                                                                      std::string explain_lang) {
    return card_content::load_extraction_candidates(state.db, video_id, explain_lang);
}

Result<std::vector<std::int64_t>> vocab_extract_analyzed(AppState& state, std::int64_t video_id,
                                                         std::string explain_lang) {
    return card_content::analyzed_cue_ids(state.db, video_id, explain_lang);
}

// Turns one extracted candidate, found by video, explain language and cand_key, into a card. The
// analysis wake is handed down with it, and an example sentence may be started afterwards as an
// extra.
Result<voc::CardCreated> vocab_add_extracted(App& app, AppState& state, std::int64_t video_id,
                                             std::string explain_lang, std::string cand_key,
                                             voc::Occurrence occurrence, voc::Analysis analysis,
                                             std::optional<std::string> card_type_id,
                                             std::optional<std::string> deck_id,
                                             bool spawn_extras) {
    auto added = TRY(card_content::add_extracted_card(state.db, video_id, explain_lang, cand_key,
                                                      occurrence, std::move(analysis), card_type_id,
                                                      deck_id, app.state<voc::AnalysisWake>()));
    // Three conditions guard the extra: the call made a new card, the caller asked for extras, and
    // the card itself was returned. When created is false, no sentence is started, so adding the
    // same word again does not trigger one.
    if (added.created && spawn_extras && added.card) {
        // The spawner is looked up with try_get because it may not be registered. In that case the
        // sentence is skipped and the command still succeeds.
        if (auto* s = app.states().try_get<voc::CardSentenceSpawner>().get()) {
            s->spawn_card_sentence(*added.card);
        }
    }
    // The id is moved out last, after the spawn has read the card. The created flag tells the
    // caller whether this call made the card or the id belongs to one that was there before.
    return voc::CardCreated{std::move(added.card_id), added.created};
}

Result<std::vector<voc::MergeGroup>> vocab_merge_groups(AppState& state) {
    return voc::merge_candidates(state.db);
}

// The other cards are merged into the survivor. Missing choices become a default-constructed
// MergeChoices, so merge_vocab_cards does not have to deal with an absent value.
Result<voc::MergeResult> vocab_merge_entries(AppState& state, std::string survivor, Ids others,
                                             std::optional<voc::MergeChoices> choices) {
    return voc::merge_vocab_cards(state.db, survivor, others,
                                  choices.value_or(voc::MergeChoices{}));
}

// The ids come first in the command but last in dismiss_merge, after the language, lemma and upos
// that name the group.
Result<void> vocab_merge_dismiss(AppState& state, Ids card_ids, std::string lang, std::string lemma,
                                 std::string upos) {
    return voc::dismiss_merge(state.db, lang, lemma, upos, card_ids);
}

// Takes the credential store as a shared_ptr, unlike the other handlers here, because the model
// built from it receives its own share. The model is made for this call and released when the
// handler returns.
Result<std::vector<std::string>> vocab_classify_nonwords(
    std::shared_ptr<platform::CredentialStore> secrets, llm::ModelsFolder& models, Ids lemmas) {
    auto model = card_content::provider_analysis_model(std::move(secrets), models);
    return card_content::classify_nonwords(*model, lemmas);
}

// The names in each list pair up with the handler's parameters by position. App-held objects carry
// a label such as state or wake, and the rest are the argument keys the caller sends, so
// reordering a handler's parameters means reordering its list too.
void register_card_analysis_commands(CommandRegistry& r) {
    r.add_async("vocab_analysis_get", {"state", "cardId"}, vocab_analysis_get);
    r.add_async("vocab_analysis_match", {"state", "cardId", "lemma", "upos"}, vocab_analysis_match);
    r.add_async("vocab_analysis_confirm", {"state", "cardId", "analysis", "decision", "attachTo"},
                vocab_analysis_confirm);
    r.add_async("vocab_analysis_confirm_many", {"state", "cardIds"}, vocab_analysis_confirm_many);
    r.add_async("vocab_analysis_reject", {"state", "cardIds"}, vocab_analysis_reject);
    r.add_async("vocab_analysis_retry", {"state", "wake", "cardIds"}, vocab_analysis_retry);

    r.add_async("vocab_extract_prompt", {"level", "studyLang", "explainLang"},
                vocab_extract_prompt);
    r.add_async("vocab_extract_validate", {"state", "lang", "raw", "cues"}, vocab_extract_validate);
    r.add_async("vocab_extract_save",
                {"state", "videoId", "lang", "explainLang", "cues", "candidates"},
                vocab_extract_save);
    r.add_async("vocab_extract_load", {"state", "videoId", "explainLang"}, vocab_extract_load);
    r.add_async("vocab_extract_analyzed", {"state", "videoId", "explainLang"},
                vocab_extract_analyzed);
    r.add_async("vocab_add_extracted",
                {"app", "state", "videoId", "explainLang", "candKey", "occurrence", "analysis",
                 "cardTypeId", "deckId", "spawnExtras"},
                vocab_add_extracted);

    r.add_async("vocab_merge_groups", {"state"}, vocab_merge_groups);
    r.add_async("vocab_merge_entries", {"state", "survivor", "others", "choices"},
                vocab_merge_entries);
    r.add_async("vocab_merge_dismiss", {"state", "cardIds", "lang", "lemma", "upos"},
                vocab_merge_dismiss);

    // The two state entries stand for the credential store and the models folder; this handler has
    // no AppState.
    r.add_async("vocab_classify_nonwords", {"state", "state", "lemmas"}, vocab_classify_nonwords);
}

}  // namespace
}  // namespace vellumora::commands

// ---- card content generation: answers, IPA and grammar, example sentences

namespace vellumora::commands {
namespace {

namespace voc = vocabulary;
using platform::CredentialStore;

// An absent user_input is passed on as an empty optional, which keeps it distinct from an empty
// string.
Result<voc::LlmAnswer> vocab_generate_answer(AppState& state, CredentialStore& secrets,
                                             llm::ModelsFolder& models, llm::LlmState& llm,
                                             std::string card_id,
                                             std::optional<std::string> user_input) {
    return card_content::generate_card_answer(state.db, secrets, models, llm, card_id, user_input);
}

Result<voc::CardIpa> vocab_fill_card_ipa(AppState& state, CredentialStore& secrets,
                                         llm::ModelsFolder& models, llm::LlmState& llm,
                                         std::string card_id) {
    return card_content::fill_card_ipa(state.db, secrets, models, llm, card_id);
}

// Returns a list, since a card can have several grammar readings, whereas vocab_fill_card_ipa
// returns a single value.
Result<std::vector<voc::GrammarReading>> vocab_fill_card_grammar(AppState& state,
                                                                 CredentialStore& secrets,
                                                                 llm::ModelsFolder& models,
                                                                 llm::LlmState& llm,
                                                                 std::string card_id) {
    return card_content::fill_card_grammar(state.db, secrets, models, llm, card_id);
}

Result<voc::RegenSentence> vocab_regen_sentence(App& app, std::string card_id) {
    return card_content::regenerate_card_sentence(app, card_id);
}

// Answers with the start of a batch, not its sentences. Progress is read separately through
// vocab_example_batch_status, which asks by media id and not by card id.
Result<voc::ExampleBatchStart> vocab_generate_examples_batch(App& app,
                                                             std::vector<std::string> card_ids) {
    return card_content::generate_examples_batch(app, card_ids);
}

Result<voc::ExampleBatchStart> vocab_resume_example_queue(App& app, std::int64_t media_id) {
    return card_content::resume_example_queue(app, media_id);
}

// Has no Result, so this query cannot report an error; an empty optional is the answer when there
// is no status to give.
std::optional<voc::ExampleBatchStatus> vocab_example_batch_status(App& app, std::int64_t media_id) {
    return card_content::example_batch_status(app, media_id);
}

Result<std::vector<std::string>> vocab_cards_missing_example(AppState& state,
                                                             std::int64_t video_id) {
    return voc::cards_without_sentence(state.db, video_id);
}

// Needs credentials and models because it may have to ask a model. To show a stored translation
// without that, use vocab_card_translation_saved.
Result<voc::CardTranslation> vocab_translate_card(AppState& state, CredentialStore& secrets,
                                                  llm::ModelsFolder& models, std::string card_id,
                                                  std::string lang) {
    return card_content::translate_card(state.db, secrets, models, card_id, lang);
}

// Gets the database alone, so it has no means to request a translation. An empty optional means
// none is saved, which is different from a failed read.
Result<std::optional<voc::CardTranslation>> vocab_card_translation_saved(AppState& state,
                                                                         std::string card_id,
                                                                         std::string lang) {
    return card_content::saved_card_translation(state.db, card_id, lang);
}

// The parameter is called kind because template is a C++ keyword; the caller still sends it under
// the key template. Leaving it out hands the choice to plan_card_image_brief.
Result<card_content::VisualBrief> vocab_card_image_brief(
    AppState& state, CredentialStore& secrets, llm::ModelsFolder& models, std::string card_id,
    std::optional<card_content::BriefTemplate> kind) {
    return card_content::plan_card_image_brief(state.db, secrets, models, card_id, kind);
}

Result<card_content::CardImageDraw> vocab_card_image_draw(
    App& app, AppState& state, CredentialStore& secrets, card_content::CardImageJobs& jobs,
    std::string card_id, card_content::VisualBrief brief, std::optional<std::string> scene,
    bool replace, std::optional<llm::ImageStyle> style) {
    // The braces fill a request struct by position, so their order must follow its fields: card
    // id, brief, scene, replace, style. The jobs object is the same kind that
    // vocab_card_image_cancel uses to reach a drawing by its card id.
    return card_content::draw_card_image(
        app.runtime(), state.db, secrets, jobs,
        {std::move(card_id), std::move(brief), std::move(scene), replace, style});
}

// The bool comes straight from the jobs object, so a cancel that finds nothing to stop is an
// answer and not an error.
bool vocab_card_image_cancel(card_content::CardImageJobs& jobs, std::string card_id) {
    return jobs.cancel(card_id);
}

Result<std::optional<card_content::CardImageBrief>> vocab_card_image_info(AppState& state,
                                                                          std::string card_id) {
    return card_content::card_image_info(state.db, card_id);
}

// Changes one layer and returns the whole brief, so the caller can refresh its view without a
// second request.
Result<card_content::CardImageBrief> vocab_card_image_set_layer(AppState& state,
                                                                std::string card_id,
                                                                card_content::Layer layer) {
    return card_content::set_card_image_layer(state.db, card_id, layer);
}

// Picture settings do not go through AppState; the llm code loads and saves them itself.
llm::ImageSettings image_settings_get() { return llm::load_image_settings(); }

// Hands back what save_image_settings returns and not the input, so callers should continue with
// the returned settings.
Result<llm::ImageSettings> image_settings_set(llm::ImageSettings settings) {
    return llm::save_image_settings(settings);
}

}  // namespace

// The single entry point for this group: the analysis commands live in their own function and are
// registered from here.
void register_card_content_commands(CommandRegistry& r) {
    register_card_analysis_commands(r);
    r.add_async("vocab_generate_answer",
                {"state", "state", "state", "state", "cardId", "userInput"}, vocab_generate_answer);
    r.add_async("vocab_fill_card_ipa", {"state", "state", "state", "state", "cardId"},
                vocab_fill_card_ipa);
    r.add_async("vocab_fill_card_grammar", {"state", "state", "state", "state", "cardId"},
                vocab_fill_card_grammar);
    r.add_async("vocab_regen_sentence", {"app", "cardId"}, vocab_regen_sentence);
    r.add_async("vocab_generate_examples_batch", {"app", "cardIds"}, vocab_generate_examples_batch);
    r.add_async("vocab_resume_example_queue", {"app", "mediaId"}, vocab_resume_example_queue);
    // This command and the next are the synchronous ones of the group; the others, including quick
    // lookups, are registered as asynchronous.
    r.add_sync("vocab_example_batch_status", {"app", "mediaId"}, vocab_example_batch_status);
    r.add_sync("vocab_cards_missing_example", {"state", "videoId"}, vocab_cards_missing_example);
    r.add_async("vocab_translate_card", {"state", "state", "state", "cardId", "lang"},
                vocab_translate_card);
    r.add_async("vocab_card_translation_saved", {"state", "cardId", "lang"},
                vocab_card_translation_saved);
    r.add_async("vocab_card_image_brief", {"state", "state", "state", "cardId", "template"},
                vocab_card_image_brief);
    r.add_async("vocab_card_image_draw",
                {"app", "state", "state", "state", "cardId", "brief", "scene", "replace", "style"},
                vocab_card_image_draw);
    r.add_async("vocab_card_image_cancel", {"state", "cardId"}, vocab_card_image_cancel);
    r.add_async("vocab_card_image_info", {"state", "cardId"}, vocab_card_image_info);
    r.add_async("vocab_card_image_set_layer", {"state", "cardId", "layer"},
                vocab_card_image_set_layer);
    r.add_async("image_settings_get", {}, image_settings_get);
    r.add_async("image_settings_set", {"settings"}, image_settings_set);
}

}  // namespace vellumora::commands
