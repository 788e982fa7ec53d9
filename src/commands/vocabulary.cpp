/*
 * Serves the commands on vocabulary cards, their decks, media, audio and voice practice, and on
 * the study notes. Handlers take their arguments from the command layer and leave the rules and
 * the storing to the vocabulary and notes libraries, adding only what the app supplies: the
 * database, a runner for blocking work, the analysis wake, the speech objects and event sending.
 * Creating or editing a card also starts a background sentence generation when a spawner is
 * registered. Playback handlers build a HearContext for each call and hold the speech object alive
 * while it is used.
 */
#include "commands/vocabulary.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/blocking.hpp"
#include "app/command_registry.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "notes/study_notes.hpp"
#include "speech/diarization.hpp"
#include "subtitles/subtitles.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/card_audio.hpp"
#include "vocabulary/card_lists.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/card_speech.hpp"
#include "vocabulary/card_updates.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/decks.hpp"
#include "vocabulary/grammar.hpp"
#include "vocabulary/hear.hpp"
#include "vocabulary/sentence_spawner.hpp"
#include "vocabulary/voice_capture.hpp"

namespace vellumora {

// Lets the command layer build a GrammarReading from JSON, as the argument of
// vocab_set_card_grammar needs. It stands in the namespace of the ArgReader template, as a
// specialization must, and ahead of the registration that uses it; the compiler has to see it
// before that use.
template <>
struct ArgReader<vocabulary::GrammarReading> {
    static std::expected<vocabulary::GrammarReading, std::string> read(const Json& v) {
        auto r = vocabulary::read_grammar_reading(v);
        // The command layer expects a plain string as the error, so the library's error is reduced
        // to its text.
        if (!r) return std::unexpected(r.error().text());
        return std::move(*r);
    }
};

}  // namespace vellumora

namespace vellumora::commands {
namespace {

namespace voc = vocabulary;
using Text = std::optional<std::string>;

// Wraps the app's runtime in a function, so that the library can hand off slow jobs without
// knowing App. The app is held by reference and must outlive every copy of the runner.
BlockingRunner blocking_runner(App& app) {
    return
        [&app](std::function<void()> job) { return run_blocking(app.runtime(), std::move(job)); };
}

// Registered only where background work runs (optional in the entry): without it, cards are made
// without starting their example-sentence generations.
voc::CardSentenceSpawner* spawner(App& app) {
    // The result is a borrowed pointer: the registry of app states owns the spawner. It is null
    // when none was registered, so callers test it before use.
    return app.states().try_get<voc::CardSentenceSpawner>().get();
}

// ---- creation and editing

Result<voc::CardCreated> vocab_add_card(App& app, AppState& state, std::int64_t subtitle_id,
                                        std::string target_word, Text user_note, Text card_type_id,
                                        Text deck_id) {
    auto added = TRY(voc::add_card_core(state.db, subtitle_id, target_word, user_note, card_type_id,
                                        deck_id, std::nullopt, app.state<voc::AnalysisWake>()));
    // A card that already existed is reported with created false and starts no generation. The
    // card itself must also be present, because the spawner is given its contents.
    if (added.created && added.card) {
        if (auto* s = spawner(app)) s->spawn_card_sentence(*added.card);
    }
    // The id is moved out last, after the spawner has been called. The caller gets it for a card
    // that was already there as well, together with the created flag.
    return voc::CardCreated{std::move(added.card_id), added.created};
}

Result<voc::CardCreated> vocab_add_manual_card(App& app, AppState& state, std::string target_word,
                                               std::string sentence, Text user_note, Text deck_id,
                                               Text media_file, Text media_kind,
                                               Text card_type_id) {
    auto made =
        TRY(voc::add_manual_card(state.db, target_word, sentence, user_note, deck_id, media_file,
                                 media_kind, card_type_id, app.state<voc::AnalysisWake>()));
    // As with cards made from a subtitle, only a new card starts a generation. The surface form
    // and the target word come from what add_manual_card returned, while the sentence is the
    // caller's own.
    if (made.result.created) {
        if (auto* s = spawner(app)) {
            s->spawn_card_sentence_task(made.result.card_id, made.surface_form, made.target_word,
                                        sentence);
        }
    }
    return made.result;
}

Result<void> vocab_update_card(App& app, AppState& state, std::string card_id,
                               std::string target_word, std::string sentence, Text user_note) {
    auto edited = TRY(voc::edit_card(state.db, card_id, target_word, sentence, user_note,
                                     app.state<voc::AnalysisWake>()));
    // Each successful edit starts a generation, whichever field was changed. It works on the
    // values edit_card returned, not on the raw arguments, so it agrees with what the library made
    // of them.
    if (auto* s = spawner(app)) {
        s->spawn_card_sentence_task(edited.card_id, edited.surface_form, edited.target_word,
                                    edited.sentence);
    }
    return {};
}

Result<void> vocab_delete_card(AppState& state, std::string card_id) {
    return voc::delete_card(state.db, card_id);
}

// ---- rating

Result<srs::SrsState> vocab_rate_card(AppState& state, std::string card_id, std::string rating) {
    return voc::rate_card(state.db, card_id, rating);
}

Result<std::array<std::int64_t, 4>> vocab_preview_intervals(AppState& state, std::string card_id) {
    return voc::preview_card_intervals(state.db, card_id);
}

// Three outcomes: an answer, a success with an empty optional when there is none cached, or an
// error.
Result<std::optional<voc::LlmAnswer>> vocab_cached_answer(AppState& state, std::string card_id) {
    return voc::cached_answer(state.db, card_id);
}

// ---- lists, study card, counts

Result<std::vector<voc::VocabCardListItem>> vocab_list_cards(AppState& state,
                                                             std::int64_t media_id) {
    return voc::list_cards_with_paths(state.db, media_id);
}

Result<std::vector<voc::VocabCardListItem>> vocab_list_all_cards(AppState& state) {
    // The same query as for one media item; the empty media id lifts the restriction to an item.
    return voc::list_cards_with_paths(state.db, std::nullopt);
}

// An absent default_only counts as false, so callers that do not know the option need not send it.
Result<std::vector<voc::VocabStudyCard>> vocab_get_all_due_cards(AppState& state, Text deck_id,
                                                                 std::optional<bool> default_only) {
    return voc::all_due_cards(state.db, deck_id, default_only.value_or(false));
}

Result<voc::VocabStudyCard> vocab_get_study_card(AppState& state, std::string card_id) {
    return voc::get_study_card(state.db, card_id);
}

std::array<std::int64_t, 2> vocab_count_all(AppState& state) {
    // Sent as an array of two, due first and total second: 3 due cards out of 120 give [3, 120].
    // The position is all that tells them apart.
    const auto [due, total] = voc::count_all_cards(state.db);
    return {due, total};
}

Result<voc::VocabStats> vocab_get_stats(AppState& state, std::optional<std::int64_t> range_days) {
    // An absent range means 30 days and a negative one is raised to 0: nothing given yields 30, -5
    // yields 0 and 7 stays 7.
    const std::int64_t days = range_days ? std::max<std::int64_t>(*range_days, 0) : 30;
    return voc::vocab_stats_queries(state.db, days);
}

// ---- decks, tags, types, bulk changes

Result<std::vector<voc::CardType>> card_type_list(AppState& state) {
    return voc::list_card_types(state.db);
}

Result<void> vocab_set_cards_type(AppState& state, std::vector<std::string> card_ids,
                                  Text card_type_id) {
    return voc::set_cards_type(state.db, card_ids, card_type_id);
}

Result<void> vocab_set_cards_deck(AppState& state, std::vector<std::string> card_ids,
                                  Text deck_id) {
    return voc::set_cards_deck(state.db, card_ids, deck_id);
}

// One command for both directions: the add flag says whether the tag is put on the cards or taken
// off. The caller gets success or failure and nothing more.
Result<void> vocab_set_cards_tag(AppState& state, std::vector<std::string> card_ids,
                                 std::string tag, bool add) {
    TRY(voc::set_cards_tag(state.db, card_ids, tag, add));
    return {};
}

Result<void> vocab_set_cards_suspended(AppState& state, std::vector<std::string> card_ids,
                                       bool suspended) {
    return voc::set_cards_suspended(state.db, card_ids, suspended);
}

Result<std::int64_t> vocab_set_cards_lang(AppState& state, voc::AnalysisWake& wake,
                                          std::vector<std::string> card_ids, Text lang) {
    // The library's count is converted to the signed 64-bit type that this command returns. The
    // wake is passed along because the library asks for it when a card's language is set.
    return static_cast<std::int64_t>(TRY(voc::set_cards_lang(state.db, card_ids, lang, wake)));
}

Result<std::vector<srs::DeckCount>> vocab_deck_list(AppState& state) {
    return voc::list_decks_with_due(state.db);
}

Result<std::string> vocab_deck_create(AppState& state, std::string name) {
    // The id is made here, before the row, so it can be returned once the deck is stored. If
    // storing fails the id is dropped and the error returned.
    std::string id = voc::new_deck_id();
    // White space around the name is removed, so " Verbs " is stored as "Verbs". A clock before
    // the epoch is stored as 0 and not as a negative time.
    TRY(voc::create_deck(state.db, id, trim_unicode(name), std::max<std::int64_t>(now_ms(), 0)));
    return id;
}

Result<void> vocab_deck_rename(AppState& state, std::string id, std::string name) {
    // Trimmed as on creation, so a rename cannot bring the outer spaces back.
    return voc::rename_deck(state.db, id, trim_unicode(name));
}

// Deletion needs the object that deals with the deck's sentence cards; it is found in the app's
// state by its type, not sent by the caller.
Result<void> vocab_deck_delete(AppState& state, voc::DeckSentenceCards& sentence_cards,
                               std::string id) {
    return voc::delete_deck(state.db, id, sentence_cards);
}

Result<void> vocab_card_set_organization(AppState& state, std::string card_id, Text deck_id,
                                         std::vector<std::string> tags) {
    // The tags are turned into one JSON text here, since the library stores them in that form; the
    // deck and the tags then go in one call.
    return voc::set_card_organization(state.db, card_id, deck_id, voc::tags_json(tags));
}

Result<void> vocab_tag_rename(AppState& state, std::string old_tag, std::string new_tag) {
    return voc::rename_tag(state.db, old_tag, new_tag);
}

Result<void> vocab_tag_delete(AppState& state, std::string tag) {
    TRY(voc::delete_tag_everywhere(state.db, tag));
    return {};
}

// ---- media files

Result<voc::StoredCardMedia> vocab_store_card_image(std::vector<std::uint8_t> image_bytes) {
    // Refused before anything is written, so an empty upload leaves no file behind.
    if (image_bytes.empty()) return fail("empty image");
    // A view of the same memory as characters, without a copy. It holds because image_bytes is
    // this function's own parameter and lives until the return.
    const std::string_view bytes(reinterpret_cast<const char*>(image_bytes.data()),
                                 image_bytes.size());
    // Storing yields the file's name, and the path is worked out from that name. Both go back: the
    // name is what a card refers to, the path is where the file can be opened. No card is changed
    // here; vocab_set_card_media does that in a separate call.
    std::string file = TRY(voc::store_card_jpg(bytes));
    std::string path = TRY(voc::card_media_path(file));
    return voc::StoredCardMedia{std::move(file), std::move(path)};
}

// The same two steps as for an image, but the library is given a path to import from and not the
// bytes themselves.
Result<voc::StoredCardMedia> vocab_store_card_video(std::string source_path) {
    std::string file = TRY(voc::import_card_video(source_path));
    std::string path = TRY(voc::card_media_path(file));
    return voc::StoredCardMedia{std::move(file), std::move(path)};
}

// File and kind are both optional and are passed on together, so one call can also send neither.
Result<void> vocab_set_card_media(AppState& state, std::string card_id, Text media_file,
                                  Text media_kind) {
    return voc::set_card_media_file(state.db, card_id, media_file, media_kind);
}

// ---- pronunciation audio, IPA, grammar

Result<void> vocab_upload_card_audio(App& app, AppState& state, std::string card_id,
                                     std::string accent, std::string source_path) {
    // The runner is passed so that the library can do the slow part of the work on the app's
    // runtime.
    return voc::upload_card_audio(state.db, card_id, accent, source_path, blocking_runner(app));
}

// The recording arrives as base64 text with its file extension, while the upload above names a
// file on disk. The library takes the card id and accent last here, unlike in the upload.
Result<void> vocab_record_card_audio(App& app, AppState& state, std::string data_base64,
                                     std::string ext, std::string card_id, std::string accent) {
    return voc::record_card_audio(state.db, data_base64, ext, card_id, accent,
                                  blocking_runner(app));
}

Result<void> vocab_clear_card_audio(AppState& state, std::string card_id, std::string accent) {
    return voc::clear_card_audio(state.db, card_id, accent);
}

Result<void> vocab_set_card_ipa(AppState& state, std::string card_id, std::string accent,
                                Text ipa) {
    return voc::set_card_ipa_checked(state.db, card_id, accent, ipa);
}

// Returns the normalized readings and not the ones received, so the caller can show just what was
// stored. Nothing is returned as set if the write fails.
Result<std::vector<voc::GrammarReading>> vocab_set_card_grammar(
    AppState& state, std::string card_id, std::vector<voc::GrammarReading> readings) {
    auto normalized = voc::normalize_grammar_readings(readings);
    // Stays empty when no reading is left after normalizing, so the card is stored without grammar
    // and not with the text of an empty list.
    Text stored;
    if (!normalized.empty()) stored = voc::grammar_json(normalized);
    TRY(voc::set_card_grammar(state.db, card_id, stored));
    return normalized;
}

// ---- voice capture

Result<voc::VoiceCapture> vocab_capture_voice(App& app, AppState& state, std::string card_id) {
    // Collects for one capture what the library needs: the database, the three registered objects
    // for recording, voice activity and recognition, the runner, the path of the voice activity
    // model and the limit without speech. The objects must be registered in the app's state, or
    // the lookup has nothing to give.
    const voc::VoiceCaptureContext ctx{state.db,
                                       app.state<voc::UtteranceCapture>(),
                                       app.state<voc::VoiceActivity>(),
                                       app.state<voc::SpeechRecognizer>(),
                                       blocking_runner(app),
                                       speech::silero_vad_model_path(),
                                       voc::kNoSpeechLimit};
    return voc::capture_card_voice(ctx, card_id);
}

// ---- card speech

// The playback context on the card speech that speech synthesis registered.
Result<voc::HearContext> hear_context(App& app, AppState& state,
                                      std::shared_ptr<voc::CardSpeech>& speech) {
    // Handed out through the parameter because the context is built on the object behind it. The
    // caller's pointer keeps that object alive during playback; a pointer local to this function
    // would let go of it on return.
    speech = app.states().shared<voc::CardSpeech>();
    return voc::HearContext{
        state.db, *speech, blocking_runner(app),
        [&app](const voc::HearWord& word) {
            // Each word is sent to the interface as a "hear-word" event in JSON. If the writer
            // cannot finish the text, that event is left out and playback is not disturbed.
            JsonWriter w;
            w.value(word);
            if (auto text = std::move(w).finish()) app.emit_raw("hear-word", std::move(*text));
        },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

// The word itself is spoken in one accent. No access token is taken here, in contrast to the
// front, example and selection commands.
Result<void> vocab_play_word_tts(App& app, AppState& state, std::string card_id,
                                 std::string accent) {
    // Declared before the context is made and so destroyed after it, which keeps the speech object
    // there for the full call. The other playback handlers below rely on the same order.
    std::shared_ptr<voc::CardSpeech> speech;
    // Only the check matters and the parsed value is dropped: an unknown accent ends the command
    // before the speech object is looked up. The text form is what play_word_tts takes.
    TRY(voc::parse_accent(accent));
    return voc::play_word_tts(TRY(hear_context(app, state, speech)), card_id, accent);
}

Result<void> vocab_play_front_tts(App& app, AppState& state, std::string card_id,
                                  Text access_token) {
    std::shared_ptr<voc::CardSpeech> speech;
    return voc::play_card_front(TRY(hear_context(app, state, speech)), card_id, access_token,
                                false);
}

Result<void> vocab_regen_card_audio(App& app, AppState& state, std::string card_id,
                                    Text access_token) {
    std::shared_ptr<voc::CardSpeech> speech;
    // The same call as vocab_play_front_tts apart from the last argument, which is true here and
    // false there; a change to one handler usually belongs in the other too.
    return voc::play_card_front(TRY(hear_context(app, state, speech)), card_id, access_token, true);
}

// The index is unsigned and is passed on unchanged to pick the example on the card.
Result<void> vocab_play_example_tts(App& app, AppState& state, std::string card_id,
                                    std::uint64_t index, Text access_token) {
    std::shared_ptr<voc::CardSpeech> speech;
    return voc::play_example_tts(TRY(hear_context(app, state, speech)), card_id, index,
                                 access_token);
}

// Speaks the text the caller sends and not one read from the card; the card id goes along with it.
Result<void> vocab_play_selection_tts(App& app, AppState& state, std::string card_id,
                                      std::string text, Text access_token) {
    std::shared_ptr<voc::CardSpeech> speech;
    return voc::play_selection_tts(TRY(hear_context(app, state, speech)), card_id, text,
                                   access_token);
}

// Acts on the CardSpeech registered in the app's state, the same object the playback handlers use,
// so it reaches a playback that another command started.
void stop_card_tts(App& app) { voc::stop_card_tts(&app.state<voc::CardSpeech>()); }

// ---- study notes

Result<std::string> get_study_note(AppState& state, std::int64_t video_id) {
    return subtitles::video_note_body(state.db, video_id);
}

Result<void> save_study_note(App& app, std::int64_t video_id, std::string content) {
    return app.state<notes::StudyNotes>().save_video_note(video_id, content);
}

Result<std::vector<notes::StudyNoteListItem>> study_notes_list(App& app, Text query) {
    // The store both supplies the rows and lends its tag stripper as a callback, so the listing
    // function can get plain text from a note's HTML without knowing the store. The optional query
    // is passed on, absent or not.
    auto& store = app.state<notes::StudyNotes>();
    const auto rows = TRY(store.notes_with_video_titles());
    return notes::study_notes_list(
        rows, query, [&](std::string_view html) { return store.strip_html_tags(html); });
}

std::string study_note_html_to_markdown(App& app, std::string html) {
    return app.state<notes::StudyNotes>().html_to_markdown(html);
}

}  // namespace

// Keys and handler parameters must agree in number and order. Several handlers take a row of
// strings, such as card id, accent and path, where a swapped pair would still compile and would
// mix up the values.
void register_vocabulary_commands(CommandRegistry& r) {
    r.add_async("vocab_add_card",
                {"app", "state", "subtitleId", "targetWord", "userNote", "cardTypeId", "deckId"},
                vocab_add_card);
    r.add_async("vocab_add_manual_card",
                {"app", "state", "targetWord", "sentence", "userNote", "deckId", "mediaFile",
                 "mediaKind", "cardTypeId"},
                vocab_add_manual_card);
    r.add_async("vocab_update_card",
                {"app", "state", "cardId", "targetWord", "sentence", "userNote"},
                vocab_update_card);
    r.add_async("vocab_delete_card", {"state", "cardId"}, vocab_delete_card);

    r.add_async("vocab_rate_card", {"state", "cardId", "rating"}, vocab_rate_card);
    r.add_async("vocab_preview_intervals", {"state", "cardId"}, vocab_preview_intervals);
    r.add_async("vocab_cached_answer", {"state", "cardId"}, vocab_cached_answer);

    r.add_async("vocab_list_cards", {"state", "mediaId"}, vocab_list_cards);
    r.add_async("vocab_list_all_cards", {"state"}, vocab_list_all_cards);
    r.add_async("vocab_get_all_due_cards", {"state", "deckId", "defaultOnly"},
                vocab_get_all_due_cards);
    r.add_async("vocab_get_study_card", {"state", "cardId"}, vocab_get_study_card);
    r.add_async("vocab_count_all", {"state"}, vocab_count_all);
    r.add_async("vocab_get_stats", {"state", "rangeDays"}, vocab_get_stats);

    r.add_async("card_type_list", {"state"}, card_type_list);
    r.add_async("vocab_set_cards_type", {"state", "cardIds", "cardTypeId"}, vocab_set_cards_type);
    r.add_async("vocab_set_cards_deck", {"state", "cardIds", "deckId"}, vocab_set_cards_deck);
    r.add_async("vocab_set_cards_tag", {"state", "cardIds", "tag", "add"}, vocab_set_cards_tag);
    r.add_async("vocab_set_cards_suspended", {"state", "cardIds", "suspended"},
                vocab_set_cards_suspended);
    // "wake" stands for an object of the app's state and not for something the caller sends; the
    // same holds for "sentenceCards" in the deck deletion below.
    r.add_async("vocab_set_cards_lang", {"state", "wake", "cardIds", "lang"}, vocab_set_cards_lang);
    r.add_async("vocab_deck_list", {"state"}, vocab_deck_list);
    r.add_async("vocab_deck_create", {"state", "name"}, vocab_deck_create);
    r.add_async("vocab_deck_rename", {"state", "id", "name"}, vocab_deck_rename);
    r.add_async("vocab_deck_delete", {"state", "sentenceCards", "id"}, vocab_deck_delete);
    r.add_async("vocab_card_set_organization", {"state", "cardId", "deckId", "tags"},
                vocab_card_set_organization);
    // The caller's keys are "old" and "new", while the parameters are called old_tag and new_tag,
    // since "new" is a reserved word in C++. Names need not match, only positions.
    r.add_async("vocab_tag_rename", {"state", "old", "new"}, vocab_tag_rename);
    r.add_async("vocab_tag_delete", {"state", "tag"}, vocab_tag_delete);

    // The two store commands take no state: they deal with files and leave the database alone.
    r.add_async("vocab_store_card_image", {"imageBytes"}, vocab_store_card_image);
    r.add_async("vocab_store_card_video", {"sourcePath"}, vocab_store_card_video);
    r.add_async("vocab_set_card_media", {"state", "cardId", "mediaFile", "mediaKind"},
                vocab_set_card_media);

    r.add_async("vocab_upload_card_audio", {"app", "state", "cardId", "accent", "sourcePath"},
                vocab_upload_card_audio);
    r.add_async("vocab_record_card_audio",
                {"app", "state", "dataBase64", "ext", "cardId", "accent"}, vocab_record_card_audio);
    r.add_async("vocab_clear_card_audio", {"state", "cardId", "accent"}, vocab_clear_card_audio);
    r.add_async("vocab_set_card_ipa", {"state", "cardId", "accent", "ipa"}, vocab_set_card_ipa);
    r.add_async("vocab_set_card_grammar", {"state", "cardId", "readings"}, vocab_set_card_grammar);

    r.add_async("vocab_capture_voice", {"app", "state", "cardId"}, vocab_capture_voice);

    r.add_async("vocab_play_word_tts", {"app", "state", "cardId", "accent"}, vocab_play_word_tts);
    r.add_async("vocab_play_front_tts", {"app", "state", "cardId", "accessToken"},
                vocab_play_front_tts);
    r.add_async("vocab_regen_card_audio", {"app", "state", "cardId", "accessToken"},
                vocab_regen_card_audio);
    r.add_async("vocab_play_example_tts", {"app", "state", "cardId", "index", "accessToken"},
                vocab_play_example_tts);
    r.add_async("vocab_play_selection_tts", {"app", "state", "cardId", "text", "accessToken"},
                vocab_play_selection_tts);
    // Synchronous, in contrast to the playback commands above, which are all asynchronous.
    r.add_sync("stop_card_tts", {"app"}, stop_card_tts);

    r.add_async("get_study_note", {"state", "videoId"}, get_study_note);
    r.add_async("save_study_note", {"app", "videoId", "content"}, save_study_note);
    r.add_async("study_notes_list", {"app", "query"}, study_notes_list);
    r.add_sync("study_note_html_to_markdown", {"app", "html"}, study_note_html_to_markdown);
}

}  // namespace vellumora::commands
