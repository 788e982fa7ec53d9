// Samples of the answers the page reads as typed records: for each command, a full sample of
// the value its body answers, written by the frame as the frame answers a call. The page's contract
// test (frontend/src/api/answers.test.ts) holds its records' keys to these samples; this test holds
// each sample to the type the command's body really answers, so a sample cannot drift from it.
//
// With VELLUMORA_ANSWER_SAMPLES naming a file, the samples are written there as one JSON object:
// command name -> list of sampled answers, and beside them the records of the events the page
// reads, by event name ("orchestrate:approval").

#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/records.hpp"
#include "agent/tool_permissions.hpp"
#include "app/command_registry.hpp"
#include "app/frame.hpp"
#include "backup/archive.hpp"
#include "backup/backup.hpp"
#include "card_content/analysis_review.hpp"
#include "card_content/extraction_records.hpp"
#include "card_content/visual_brief.hpp"
#include "host/setup.hpp"
#include "jobs/job.hpp"
#include "jobs/records.hpp"
#include "language/content_lang.hpp"
#include "language_metrics/records.hpp"
#include "lexicon/levels.hpp"
#include "lexicon/lexical.hpp"
#include "llm/conversations.hpp"
#include "llm/image_provider.hpp"
#include "llm/llm.hpp"
#include "llm/model_catalog.hpp"
#include "llm/model_setup.hpp"
#include "llm/provider_commands.hpp"
#include "mcp/state.hpp"
#include "media/records.hpp"
#include "media/scrub_sprite.hpp"
#include "memory/health.hpp"
#include "memory/index.hpp"
#include "memory/mistakes.hpp"
#include "memory/search.hpp"
#include "memory/weak_points.hpp"
#include "notes/records.hpp"
#include "plugins/archive.hpp"
#include "plugins/install.hpp"
#include "plugins/registry.hpp"
#include "progress/dashboard.hpp"
#include "progress/progression.hpp"
#include "progress/streak.hpp"
#include "progress/study_queue.hpp"
#include "prosody/compare_result.hpp"
#include "prosody/learner_axes.hpp"
#include "prosody/learner_signals.hpp"
#include "prosody/records.hpp"
#include "search/memory.hpp"
#include "search/search.hpp"
#include "shell/notify.hpp"
#include "skills/skill_check.hpp"
#include "skills/skills.hpp"
#include "speech/whisper_models.hpp"
#include "srs/queue_counts.hpp"
#include "srs/scheduler.hpp"
#include "study/assessment_records.hpp"
#include "study/dictation.hpp"
#include "study/practice.hpp"
#include "study/records.hpp"
#include "study/sentence_stats.hpp"
#include "subtitles/payloads.hpp"
#include "subtitles/records.hpp"
#include "support/full_sample.hpp"
#include "support/temp_home.hpp"
#include "tts/engines.hpp"
#include "vocabulary/analysis_records.hpp"
#include "vocabulary/analysis_store.hpp"
#include "vocabulary/answer_records.hpp"
#include "vocabulary/card_lists.hpp"
#include "vocabulary/card_records.hpp"
#include "vocabulary/command_records.hpp"
#include "vocabulary/decks.hpp"
#include "vocabulary/merge_store.hpp"
#include "voice/eval_records.hpp"
#include "voice/session_library.hpp"

namespace vellumora {
namespace {

using testing::full_sample;

// One command name paired with the C++ type of its sampled answer and a function that writes that
// answer. The function is stored rather than its result, so building the tables serializes
// nothing. The test compares the type first and calls the function after, which means a wrong type
// is reported by name even when the writing then fails.
struct Sample {
    std::string command;
    // A raw pointer is enough because typeid refers to an object that lives until the program
    // ends, and std::type_info itself cannot be copied into the struct. Compare the objects and
    // not the pointers: one type may have more than one type_info object when shared libraries are
    // involved, and the objects' own operator== allows for that.
    const std::type_info* type;
    // The answer's text, or the frame's error text with ok false.
    std::function<Outcome()> answer;
};

// The text the frame answers for `value`, through the same writer a call's answer takes.
template <class T>
Outcome written(const T& value) {
    Outcome out;
    // The lambda holds the local `out` by reference, so the answer has to arrive before
    // answer_value returns. A responder that was kept and called later would write into a variable
    // that no longer exists.
    Responder r([&out](Outcome o) { out = std::move(o); });
    // `T(value)` hands the frame a temporary copy of its own, so the caller's sample stays intact
    // and can be written again. It also means that T has to be copyable.
    frame::answer_value(r, T(value));
    return out;
}

// T cannot be deduced when only the command name is passed, so callers spell it out, and the
// default argument then builds the full sample on that call. Passing a value replaces the default,
// which is how other_shapes() supplies its altered records. The lambda keeps its own copy of the
// value, so the Sample does not depend on the caller's variable.
template <class T>
Sample sample(const char* command, T value = full_sample<T>()) {
    return {command, &typeid(T), [value] { return written(value); }};
}

// A sample of a command whose body builds its answer with a writer of its area (a JSON tree made
// from a record): the writer, given a full sample of that record.
template <class T, class F>
Sample written_by(const char* command, F writer) {
    // T is named by the caller while F is deduced from the lambda. The recorded type is T, here a
    // JSON tree type, so the type check cannot tell which record or writer stands behind it. When
    // a command's body changes to another record or writer, its row has to be changed by hand as
    // well. The writer runs when the answer is asked for, not when the row is made.
    return {command, &typeid(T), [writer] { return written(T(writer())); }};
}

// Answers of several shapes (a variant, a kind that words other keys): a sample of each other
// shape besides the full sample, which takes the first.
std::vector<Sample> other_shapes() {
    // Each of these records starts as a full sample and has a single part replaced, so its other
    // fields stay filled. Here just the kind changes, and the remaining fields of the save result
    // keep their sampled values.
    auto conflict = full_sample<notes::NoteSaveResult>();
    conflict.kind = notes::NoteSaveResult::Kind::Conflict;
    auto maybe = full_sample<std::vector<card_content::ExtractLoadItem>>();
    // Puts the DeckMaybe alternative in place of the one the full sample chose. Indexing with [0]
    // relies on full_sample giving the vector at least one element, since operator[] on an empty
    // vector is undefined behaviour.
    maybe[0].candidate.deck = card_content::DeckMatch{card_content::DeckMaybe{"x", "x"}};
    auto maybe_valid = full_sample<card_content::ExtractValidation>();
    // The same deck alternative again, this time inside the validation answer. Samples are kept
    // per command, so the shape shown for vocab_extract_load does not count for
    // vocab_extract_validate.
    maybe_valid.candidates[0].deck = card_content::DeckMatch{card_content::DeckMaybe{"x", "x"}};
    auto http = full_sample<plugins::PluginPreview>();
    // Swaps the transport of the first connector for the HTTP one, so the manifest is written with
    // the keys of that transport. This too needs the full sample to hold at least one connector.
    http.manifest.connectors[0].transport = full_sample<mcp::HttpTransport>();
    // These commands already have a row in one of the other two tables. The test appends answers
    // under the command's name, so note_save, for example, ends up with a list of two: the full
    // sample first, then the conflict.
    return {
        sample<notes::NoteSaveResult>("note_save", conflict),
        sample<std::vector<card_content::ExtractLoadItem>>("vocab_extract_load", maybe),
        sample<card_content::ExtractValidation>("vocab_extract_validate", maybe_valid),
        written_by<OrderedJson>("plugins_preview", [http] { return OrderedJson(http); }),
    };
}

// Rows for commands whose bodies answer a JSON tree, so the declared type is OrderedJson or Json
// and not the record. The two are different types to typeid: a row declared as OrderedJson for a
// body that answers Json fails the type check, even if the text would hold the same keys.
std::vector<Sample> writer_samples() {
    using testing::full_sample;
    // The lambdas capture nothing and build their records when called, unlike the rows of
    // record_samples(), which carry a value made beforehand. Two commands may share a writer, as
    // the two shadow comparisons do with pitch_comparison_json, and each still needs a row under
    // its own name.
    return {
        written_by<OrderedJson>("content_langs", [] { return language::content_languages_json(); }),
        written_by<OrderedJson>(
            "learner_axes_summary",
            [] { return prosody::learner_axes_json(full_sample<prosody::LearnerAxes>()); }),
        written_by<OrderedJson>(
            "learner_signals_summary",
            [] { return prosody::learner_signals_json(full_sample<prosody::LearnerSignals>()); }),
        written_by<OrderedJson>("plugins_preview",
                                [] { return OrderedJson(full_sample<plugins::PluginPreview>()); }),
        written_by<OrderedJson>(
            "plugins_install", [] { return OrderedJson(full_sample<plugins::InstalledPlugin>()); }),
        written_by<OrderedJson>(
            "plugins_update",
            [] { return OrderedJson(full_sample<plugins::PluginUpdateResult>()); }),
        written_by<OrderedJson>(
            "subtitle_shadow_compare",
            [] { return prosody::pitch_comparison_json(full_sample<prosody::PitchComparison>()); }),
        written_by<OrderedJson>(
            "sentence_srs_shadow_compare",
            [] { return prosody::pitch_comparison_json(full_sample<prosody::PitchComparison>()); }),
        written_by<OrderedJson>("subtitle_prosody_compare",
                                [] {
                                    return prosody::compare_result_json(
                                        full_sample<prosody::ProsodyCompareResult>());
                                }),
        written_by<OrderedJson>(
            "voice_llm_eval", [] { return voice::to_json(full_sample<voice::VoiceEvalResult>()); }),
        written_by<OrderedJson>(
            "voice_session_register_and_transcribe",
            [] { return voice::to_json(full_sample<voice::VoiceSessionSummary>()); }),
        // A vocabulary card as its study card's writer wrote it, and a sentence card.
        written_by<OrderedJson>(
            "study_queue_due",
            [] {
                // A queue item carries its card in one of two places: a vocabulary item as JSON
                // text with an empty optional, a sentence item as a row with empty text. The
                // fields are set by position, so a change to the order of StudyQueueItem's members
                // has to be followed here. The card text comes from the study card's own writer,
                // and `.value()` takes it out of that writer's result.
                progress::StudyQueueItem vocab{
                    progress::QueueKind::Vocab, "New",
                    vocabulary::study_card_to_json(full_sample<vocabulary::VocabStudyCard>())
                        .value(),
                    std::nullopt};
                progress::StudyQueueItem sentence{progress::QueueKind::Shadowing, "New", "",
                                                  full_sample<study::SentenceCardRow>()};
                // Both items go into one answer, so a single sample shows the two kinds of card
                // side by side and other_shapes() needs no extra row for this command.
                return progress::study_queue_json({vocab, sentence}).value();
            }),
        // Its voices are listed only with a voice model, which a sample cannot hold.
        written_by<Json>("voice_tts_check",
                         [] {
                             // The folder is named so that it should not exist, which keeps the
                             // answer from depending on the models installed on the machine that
                             // runs the test. The row is declared as Json, not OrderedJson, to
                             // agree with the type this command answers.
                             return tts::tts_engine_status(
                                 llm::ModelsFolder{"/nonexistent-vellumora-models"});
                         }),
        written_by<OrderedJson>("plugins_list",
                                [] {
                                    // The array is built by hand because the sampled answer is a
                                    // list of converted entries. push_back turns the
                                    // PluginListEntry into a JSON object, so the sample is an
                                    // array with one row.
                                    OrderedJson rows = OrderedJson::array();
                                    rows.push_back(full_sample<plugins::PluginListEntry>());
                                    return rows;
                                }),
    };
}

// Rows for commands that answer a typed record directly, which makes the type check exact. A
// wrapper counts as part of the type: note_get answers std::optional<notes::Note> while
// note_rename answers a plain notes::Note, and mixing them up fails the test. A container counts
// in the same way, so a list of one record does not pass for the record.
std::vector<Sample> record_samples() {
    // The rows stand in order of command name, which makes a command easy to find. The test does
    // not depend on that order, as it collects the answers in a sorted map. A second row for the
    // same command would not replace the first but add another answer to its list.
    return {
        sample<subtitles::SubtitleTrack>("add_subtitle_track"),
        sample<std::vector<memory::MistakeCluster>>("agent_mistakes_clusters"),
        sample<std::vector<memory::WeakpointCategory>>("agent_weakpoints_global"),
        sample<std::vector<memory::WeakpointCategory>>("agent_weakpoints_summary"),
        sample<subtitles::MediaEntity>("attach_speaker_to_media"),
        sample<backup::BackupResult>("backup_create"),
        sample<backup::RestoreResult>("backup_restore"),
        sample<progress::ProgressionStatus>("badges_mark_celebrated"),
        sample<std::vector<vocabulary::CardType>>("card_type_list"),
        sample<speech::WhisperSetup>("check_whisper_setup"),
        sample<agent::AgentChatReply>("claw_orchestrate"),
        sample<std::vector<subtitles::SubtitleTrack>>("clear_second_subtitle_track"),
        sample<std::vector<media::Subtitle>>("clear_secondary_subtitles"),
        sample<std::vector<llm::StoredChatMessage>>("convo_get_messages"),
        sample<std::vector<llm::ConversationSummary>>("convo_list_page"),
        sample<std::int64_t>("convo_retention_preview"),
        sample<std::vector<llm::ConversationSummary>>("convo_search"),
        sample<subtitles::Speaker>("create_speaker"),
        sample<media::Subtitle>("create_subtitle"),
        sample<progress::DashboardData>("dashboard_get_data"),
        sample<std::vector<subtitles::SubtitleTrack>>("delete_subtitle_track"),
        sample<llm::SystemInfo>("detect_system"),
        sample<std::vector<study::DictationAttempt>>("dictation_list_attempts"),
        sample<study::DictationResult>("dictation_submit"),
        sample<media::Subtitle>("duplicate_subtitle"),
        sample<media::ScrubSprite>("ensure_scrub_sprite"),
        sample<std::vector<media::RelinkCandidate>>("find_relink_candidate"),
        sample<std::vector<media::Subtitle>>("generate_subtitles"),
        sample<std::vector<media::Subtitle>>("generate_subtitles_cloud"),
        sample<std::vector<media::Subtitle>>("generate_subtitles_diarized"),
        sample<std::vector<media::Video>>("get_all_videos"),
        sample<media::DeletionImpact>("get_deletion_impact"),
        sample<subtitles::MediaInfo>("get_media_info"),
        sample<std::vector<subtitles::SpeakerMediaItem>>("get_speaker_media"),
        sample<std::vector<media::Subtitle>>("get_subtitles"),
        sample<std::optional<media::Video>>("get_video_by_id"),
        sample<std::optional<subtitles::SubtitleAppearance>>("get_video_subtitle_appearance"),
        sample<std::vector<vocabulary::VocabularyWord>>("get_vocabulary"),
        sample<llm::ImageSettings>("image_settings_get"),
        sample<llm::ImageSettings>("image_settings_set"),
        sample<media::OpenedVideo>("import_sample"),
        sample<std::vector<media::Subtitle>>("import_subtitles"),
        sample<study::XpGrant>("instant_shadow_record_attempt"),
        sample<language_metrics::AddAllVideosResult>("lang_add_all_videos_for_speaker"),
        sample<language_metrics::TrackedSpeaker>("lang_add_tracked_speaker"),
        sample<std::vector<language_metrics::AggregatedMetrics>>("lang_get_aggregated_metrics"),
        sample<std::vector<language_metrics::DailyMetrics>>("lang_get_daily_metrics"),
        sample<std::vector<language_metrics::TrackedSpeakerListItem>>("lang_list_tracked_speakers"),
        sample<language_metrics::BatchRunResult>("lang_run_batch"),
        sample<std::vector<subtitles::MediaEntity>>("list_entities"),
        sample<std::vector<media::Folder>>("list_folders"),
        sample<std::vector<media::Label>>("list_labels"),
        sample<std::vector<subtitles::Speaker>>("list_speakers"),
        sample<std::vector<subtitles::SubtitleTrack>>("list_subtitle_tracks"),
        sample<std::vector<subtitles::VideoSection>>("list_video_sections"),
        sample<std::vector<subtitles::WordTiming>>("list_words"),
        sample<agent::AgentChatReply>("llm_agent_chat"),
        sample<llm::ChatReply>("llm_chat"),
        sample<llm::LlmServerStatus>("llm_check_status"),
        sample<llm::ProModeConfig>("llm_pro_mode_config"),
        sample<llm::LlmServerStatus>("llm_start_server"),
        sample<llm::LlmServerStatus>("llm_switch_model"),
        sample<lexicon::CefrLookups>("lookup_cefr_with_pos"),
        sample<std::vector<memory::MemoryHealthEntry>>("memory_health"),
        sample<memory::MemoryIndexResult>("memory_index_video"),
        sample<memory::MemoryIndexResult>("memory_reindex_video"),
        sample<std::vector<memory::MemoryHit>>("memory_search"),
        sample<std::vector<search::UnindexedVideo>>("memory_unindexed_videos"),
        sample<std::vector<llm::EngineSetupStatus>>("model_setup_status"),
        sample<std::optional<notes::Note>>("note_append_to_video"),
        sample<notes::Note>("note_create_for_video"),
        sample<notes::Note>("note_create_standalone"),
        sample<std::optional<notes::Note>>("note_for_video"),
        sample<std::optional<notes::Note>>("note_get"),
        sample<notes::Note>("note_rename"),
        sample<notes::NoteRestoreResult>("note_restore"),
        sample<notes::NoteSaveResult>("note_save"),
        sample<std::vector<notes::NoteListItem>>("notes_list"),
        sample<std::vector<notes::NoteListItem>>("notes_trash_list"),
        sample<std::vector<shell::NotifyTestResult>>("notify_send_test"),
        sample<shell::NotifyStatus>("notify_status"),
        sample<media::OpenResult>("open_video"),
        sample<progress::ProgressionStatus>("progression_status"),
        sample<subtitles::PromoteResult>("promote_track_to_main"),
        sample<std::vector<study::PronunciationAttempt>>("pronunciation_latest_scores"),
        sample<std::vector<study::PronunciationAttempt>>("pronunciation_list_attempts"),
        sample<study::PronunciationResult>("pronunciation_save_mock"),
        sample<std::vector<llm::CatalogModel>>("provider_list_models"),
        sample<llm::ProviderStatus>("provider_status"),
        sample<std::vector<subtitles::SubtitleTrack>>("rename_subtitle_track"),
        sample<std::vector<memory::SavedExpressionHit>>("saved_expression_recommend"),
        sample<jobs::ScheduledJob>("sched_create_job"),
        sample<std::vector<jobs::RunArtifact>>("sched_list_artifacts"),
        sample<std::vector<jobs::ScheduledJob>>("sched_list_jobs"),
        sample<std::vector<jobs::JobRun>>("sched_list_runs"),
        sample<std::vector<search::SearchHit>>("search_global"),
        sample<study::SentenceStats>("sentence_get_stats"),
        sample<study::SentenceMineResult>("sentence_mine_create"),
        sample<study::SrsAssessment>("sentence_srs_assess"),
        sample<std::array<std::int64_t, 2>>("sentence_srs_count"),
        sample<study::DictationCheck>("sentence_srs_dictation_check"),
        sample<std::vector<study::SentenceCard>>("sentence_srs_list"),
        sample<srs::SrsState>("sentence_srs_rate"),
        sample<std::vector<subtitles::SubtitleTrack>>("set_second_subtitle_track"),
        sample<std::vector<media::Subtitle>>("set_secondary_subtitles"),
        sample<std::vector<subtitles::VideoSection>>("set_video_sections"),
        sample<skills::SkillCheckResult>("skills_check"),
        sample<skills::SkillDetail>("skills_get"),
        sample<std::vector<skills::SkillSummary>>("skills_list"),
        sample<skills::SkillSummary>("skills_save"),
        sample<progress::StreakStatus>("streak_set_goal"),
        sample<progress::StreakStatus>("streak_status"),
        sample<std::array<std::int64_t, 2>>("study_queue_counts"),
        sample<std::vector<progress::StudyDeckCount>>("study_queue_deck_list"),
        sample<srs::QueueCounts>("study_queue_today"),
        sample<std::vector<agent::ToolPermissionEntry>>("tool_permissions_list"),
        sample<media::Subtitle>("update_subtitle"),
        sample<subtitles::SubtitleTrack>("update_subtitle_track_cues"),
        sample<vocabulary::CardCreated>("vocab_add_card"),
        sample<vocabulary::BulkAddResult>("vocab_add_cards_bulk"),
        sample<vocabulary::CardCreated>("vocab_add_extracted"),
        sample<vocabulary::CardCreated>("vocab_add_manual_card"),
        sample<vocabulary::FoldResult>("vocab_analysis_confirm"),
        sample<card_content::ConfirmManyResult>("vocab_analysis_confirm_many"),
        sample<vocabulary::AnalysisView>("vocab_analysis_get"),
        sample<vocabulary::AnalysisMatch>("vocab_analysis_match"),
        sample<std::optional<vocabulary::LlmAnswer>>("vocab_cached_answer"),
        sample<vocabulary::VoiceCapture>("vocab_capture_voice"),
        sample<card_content::VisualBrief>("vocab_card_image_brief"),
        sample<card_content::CardImageDraw>("vocab_card_image_draw"),
        sample<std::optional<card_content::CardImageBrief>>("vocab_card_image_info"),
        sample<card_content::CardImageBrief>("vocab_card_image_set_layer"),
        sample<vocabulary::CoverageReport>("vocab_coverage"),
        sample<std::vector<srs::DeckCount>>("vocab_deck_list"),
        sample<std::optional<vocabulary::ExampleBatchStatus>>("vocab_example_batch_status"),
        sample<std::vector<vocabulary::WordRef>>("vocab_excluded_words"),
        sample<std::vector<card_content::ExtractLoadItem>>("vocab_extract_load"),
        sample<card_content::ExtractValidation>("vocab_extract_validate"),
        sample<std::vector<vocabulary::GrammarReading>>("vocab_fill_card_grammar"),
        sample<vocabulary::CardIpa>("vocab_fill_card_ipa"),
        sample<vocabulary::LlmAnswer>("vocab_generate_answer"),
        sample<vocabulary::ExampleBatchStart>("vocab_generate_examples_batch"),
        sample<vocabulary::VocabStats>("vocab_get_stats"),
        sample<vocabulary::VocabStudyCard>("vocab_get_study_card"),
        sample<std::vector<vocabulary::VocabCardListItem>>("vocab_list_all_cards"),
        sample<std::vector<vocabulary::VocabCardListItem>>("vocab_list_cards"),
        sample<vocabulary::MergeResult>("vocab_merge_entries"),
        sample<std::vector<vocabulary::MergeGroup>>("vocab_merge_groups"),
        sample<srs::SrsState>("vocab_rate_card"),
        sample<vocabulary::ExampleBatchStart>("vocab_resume_example_queue"),
        sample<lexicon::NlpStatus>("vocab_run_nlp"),
        sample<std::vector<vocabulary::GrammarReading>>("vocab_set_card_grammar"),
        sample<vocabulary::StoredCardMedia>("vocab_store_card_image"),
        sample<vocabulary::StoredCardMedia>("vocab_store_card_video"),
        sample<vocabulary::CardTranslation>("vocab_translate_card"),
        sample<progress::StreakStatus>("watch_accrue"),
    };
}

// The records the page reads from events, by the event's name: a full sample of each, written
// by its own writer as the event carries it.
std::map<std::string, Json> event_samples() {
    // Converting the record to OrderedJson calls the record's own JSON writer, so the keys come
    // from the code that defines them and are not repeated here.
    const OrderedJson approval = full_sample<agent::ApprovalRequest>();
    // Going through text turns the ordered tree into the Json type the map holds. The command
    // answers are parsed from text in the test too, so events and commands reach the output file
    // in the same form.
    return {{"orchestrate:approval", Json::parse(approval.dump())}};
}

// The demangled name of a type, for messages.
std::string type_name(const std::type_info& t) {
    int status = 0;
    // With a null buffer, __cxa_demangle allocates the result with malloc and leaves it to the
    // caller to free. A status of 0 means success. With GCC or Clang, for example, the raw name of
    // int is "i" and the demangled one is "int".
    char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    // Falls back to the raw name when demangling fails, so a message still names something. The
    // text is copied into `out` before the buffer is released.
    std::string out = status == 0 && name ? name : t.name();
    // Must be std::free and not delete, as the buffer came from malloc. After a failed call the
    // pointer is null, and freeing null does nothing.
    std::free(name);
    return out;
}

class AnswerSamples : public testing::TempHomeTest {};

// Registers the commands as the host does, then takes each sample through three steps: find its
// command, compare the types, write and parse the answer. Events are added after the commands, and
// the collected answers go to a file if one is named. The check runs from samples to commands, so
// a registered command without a sample is not reported here.
TEST_F(AnswerSamples, EachIsOfTheTypeItsCommandAnswersAndWritesAsJson) {
    CommandRegistry registry;
    host::register_all_commands(registry);
    // The samples are judged against this registry, so a problem in it ends the test before any
    // comparison is made.
    ASSERT_TRUE(registry.problems().empty());
    // Each name maps to a list because a command may answer in several shapes. std::map keeps the
    // names sorted, so the order of names in the written file does not depend on the order of the
    // tables.
    std::map<std::string, std::vector<Json>> written_samples;
    auto samples = record_samples();
    // The vector returned by the call lives until the loop ends, so its elements can be moved out.
    // Appending other_shapes() last keeps the full sample first in each command's list.
    for (auto& s : writer_samples()) samples.push_back(std::move(s));
    for (auto& s : other_shapes()) samples.push_back(std::move(s));
    for (const auto& s : samples) {
        const RegisteredCommand* c = registry.find(s.command);
        // ASSERT stops the test here because the next statement dereferences the pointer, which is
        // null for an unknown name.
        ASSERT_NE(c, nullptr) << s.command << " is no registered command";
        // EXPECT lets the loop go on after a mismatch, so one run can report several commands with
        // the wrong type. Both sides are dereferenced to compare the type_info objects themselves.
        EXPECT_EQ(*c->answer, *s.type) << s.command << " answers " << type_name(*c->answer)
                                       << ", its sample is a " << type_name(*s.type);
        Outcome out = s.answer();
        // A failed answer carries error text in its body, and Json::parse would throw on text that
        // is not JSON. Stopping here shows the command and its error instead.
        ASSERT_TRUE(out.ok) << s.command << ": " << out.body;
        written_samples[s.command].push_back(Json::parse(out.body));
    }
    // The temporary map lives for the whole loop, so its values may be moved out while the keys
    // stay const. Inside the loop `written` is the event's JSON and hides the function of the same
    // name.
    for (auto& [event, written] : event_samples()) {
        // Events and commands share one map of names. If an event had a command's name, its record
        // would land in that command's list and be taken for one of its answers, so a clash ends
        // the test.
        ASSERT_EQ(registry.find(event), nullptr) << event << " is a command's name too";
        written_samples[event].push_back(std::move(written));
    }
    // A variable that is unset gives a null pointer and one set to nothing gives an empty string.
    // Both skip the writing, so an ordinary test run leaves no file behind.
    if (const char* path = std::getenv("VELLUMORA_ANSWER_SAMPLES"); path && *path) {
        std::ofstream f(path, std::ios::trunc);
        // The map becomes one JSON object, indented by one space per level. Opening with trunc
        // means an earlier file at that path is replaced, not added to.
        f << Json(written_samples).dump(1) << "\n";
        // If the file could not be opened, the stream is already in a failed state and the output
        // above did nothing. One check after the write therefore covers a bad path as well, and
        // the message names it.
        ASSERT_TRUE(f.good()) << path;
    }
}

}  // namespace
}  // namespace vellumora
