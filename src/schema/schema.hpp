#pragma once
// The main database schema (version 57) as SQL text.
//
// Every table has a final-shape statement (`kCreate<Table>`, columns in the order a new database
// ends up with after the full migration run) and, where the migration first creates a table with
// fewer columns and adds the rest later, a first-definition statement (`kCreate<Table>First`).
// Indexes are kept one per constant so the migration can create each at the step that needs it.
// All CREATE statements use IF NOT EXISTS, except those of `notes`, which the notes conversion
// runs only when the table is missing.

#include <span>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
}  // namespace vellumora::db

namespace vellumora::schema {

inline constexpr int kSchemaVersion = 57;

// ---- media library ----
extern const std::string_view kCreateVideos;
extern const std::string_view kCreateVideosFirst;  // id, path, title, created_at
extern const std::string_view kIdxVideosDeletedAt;
extern const std::string_view kIdxVideosFolder;
extern const std::string_view kCreateSubtitleTracks;
extern const std::string_view kIdxTrackVideo;
extern const std::string_view kCreateSubtitles;
extern const std::string_view kCreateSubtitlesFirst;  // the nine first columns
extern const std::string_view kIdxSubTime;
extern const std::string_view kIdxSubEntity;
extern const std::string_view kIdxSubVideoEntity;
extern const std::string_view kCreateWords;
extern const std::string_view kCreateWordsFirst;  // the seven first columns
extern const std::string_view kIdxWordVideo;
extern const std::string_view kIdxWordTime;
extern const std::string_view kCreateSpeakers;
extern const std::string_view kCreateMediaEntities;
extern const std::string_view kIdxEntityVideo;
extern const std::string_view kCreateVideoSections;
extern const std::string_view kIdxVideoSectionsStart;
extern const std::string_view kCreateFolders;
extern const std::string_view kIdxFoldersSort;
extern const std::string_view kCreateLabels;
extern const std::string_view kCreateLabelsFirst;  // without sort_order
extern const std::string_view kCreateVideoLabels;
extern const std::string_view kIdxVideoLabelsLabel;
extern const std::string_view kIdxVideoLabelsVideo;

// ---- practice and study ----
extern const std::string_view kCreatePronunciationAttempts;
// The twelve first columns, with the cue reference that older databases had.
extern const std::string_view kCreatePronunciationAttemptsFirst;
extern const std::string_view kIdxPaSubtitle;
extern const std::string_view kIdxPaCreated;
extern const std::string_view kIdxPaVideo;
extern const std::string_view kIdxPaDay;
extern const std::string_view kCreateDictationAttempts;
extern const std::string_view kCreateDictationAttemptsFirst;  // no day, with the cue reference
extern const std::string_view kIdxDaSubtitle;
extern const std::string_view kIdxDaCreated;
extern const std::string_view kIdxDaVideo;
extern const std::string_view kIdxDaDay;
extern const std::string_view kCreateInstantShadowAttempts;
extern const std::string_view kCreateInstantShadowAttemptsFirst;  // no day, with the cue reference
extern const std::string_view kIdxIsaSubtitle;
extern const std::string_view kIdxIsaCreated;
extern const std::string_view kIdxIsaVideo;
extern const std::string_view kIdxIsaDay;
// The "_new" tables of the attempt rebuild: final shape without `day` and without the cue
// reference.
extern const std::string_view kCreatePronunciationAttemptsNew;
extern const std::string_view kCreateDictationAttemptsNew;
extern const std::string_view kCreateInstantShadowAttemptsNew;
extern const std::string_view kCreateSentenceCards;
extern const std::string_view kCreateSentenceCardsFirst;  // the sixteen first columns
extern const std::string_view kCreateSentenceCardsNew;    // the same, as sentence_cards_new
extern const std::string_view kIdxScVideo;
extern const std::string_view kIdxScDue;
extern const std::string_view kIdxScDeck;
extern const std::string_view kCreateSentenceReviewLogs;
extern const std::string_view kCreateSentenceReviewLogsFirst;  // without day
extern const std::string_view kIdxSrlCreated;
extern const std::string_view kIdxSrlCard;
extern const std::string_view kIdxSrlDay;
extern const std::string_view kCreateSentenceDecks;
extern const std::string_view kCreateWatchChunks;
extern const std::string_view kCreateWatchChunksFirst;  // without day
extern const std::string_view kIdxWatchChunksCreated;
extern const std::string_view kIdxWatchChunksDay;
extern const std::string_view kCreateRewardEvents;
extern const std::string_view kIdxRewardEventsTs;

// ---- vocabulary ----
extern const std::string_view kCreateVocabCards;
extern const std::string_view kCreateVocabCardsFirst;  // the twenty first columns
extern const std::string_view kIdxVocabMedia;
extern const std::string_view kIdxVocabUnique;
extern const std::string_view kIdxVocabCardType;
extern const std::string_view kIdxVocabDeck;
extern const std::string_view kIdxVocabOriginJob;
extern const std::string_view kIdxVocabLang;
extern const std::string_view kCreateVocabDecks;
extern const std::string_view kCreateCardTypes;
extern const std::string_view kSeedCardTypes;  // the two built-in types, INSERT OR IGNORE
extern const std::string_view kCreateReviewLogs;
extern const std::string_view kCreateReviewLogsFirst;  // without day
extern const std::string_view kIdxReviewLogsCreated;
extern const std::string_view kIdxReviewLogsCard;
extern const std::string_view kIdxReviewLogsDay;
extern const std::string_view kCreateVocabOccurrences;
extern const std::string_view kCreateVocabOccurrencesFirst;  // without audio_uk_file
extern const std::string_view kIdxOccCard;
extern const std::string_view kIdxOccOnePrimary;
extern const std::string_view kCreateVocabExampleQueue;
extern const std::string_view kIdxVocabExampleQueueMedia;
extern const std::string_view kCreateVocabMergeDismissals;
extern const std::string_view kIdxMergeDismissalsKey;
extern const std::string_view kCreateVocabCardTranslations;
extern const std::string_view kCreateVocabCardImages;
extern const std::string_view kCreateVocabExtractionCandidates;
extern const std::string_view kCreateVocabExtractionCues;
extern const std::string_view kCreateLemmaTokens;
extern const std::string_view kCreateLemmaTokensFirst;  // without kind and source
extern const std::string_view kIdxLemmaTokensVideo;
extern const std::string_view kIdxLemmaTokensLemma;
extern const std::string_view kIdxLemmaTokensSubtitle;
extern const std::string_view kCreateWordOverrides;

// ---- notes, search, chat, jobs, language metrics, settings ----
extern const std::string_view kCreateNotes;       // final shape (no IF NOT EXISTS)
extern const std::string_view kCreateNotesFirst;  // without deleted_at, trashed_from_video_id
extern const std::string_view kIdxNotesUpdated;   // no IF NOT EXISTS
extern const std::string_view kCreateNoteEmbeddings;
extern const std::string_view kCreateSubtitleMemory;
extern const std::string_view kIdxSmemVideo;
extern const std::string_view kCreateFtsKnowledge;
extern const std::string_view kCreateConversations;
extern const std::string_view kCreateConversationsFirst;  // without summary
extern const std::string_view kIdxConvoOrder;
extern const std::string_view kCreateChatMessages;
extern const std::string_view kCreateChatMessagesFirst;  // without extra, marker
extern const std::string_view kIdxChatMsgConv;
extern const std::string_view kCreateFtsChatMessages;
extern const std::string_view kTriggerFtsChatAi;
extern const std::string_view kTriggerFtsChatAd;
extern const std::string_view kTriggerFtsChatAu;
extern const std::string_view kCreateAgentWeakPoints;
extern const std::string_view kIdxAwpSpeaker;
extern const std::string_view kCreateScheduledJobs;
extern const std::string_view kIdxSchedDue;
extern const std::string_view kCreateScheduledRuns;
extern const std::string_view kIdxSchedRunsJob;
extern const std::string_view kCreateScheduledArtifacts;
extern const std::string_view kIdxSchedArtifactsJob;
extern const std::string_view kCreateLanguageTrackedSpeakers;
extern const std::string_view kIdxLtsActive;
extern const std::string_view kCreateLanguageSources;
extern const std::string_view kIdxLsSpeakerDate;
extern const std::string_view kIdxLsDirty;
extern const std::string_view kCreateLanguageMetricsDaily;
extern const std::string_view kIdxLmdSpeakerDate;
extern const std::string_view kCreateLanguageMetricsAggregated;
extern const std::string_view kIdxLmaSpeakerPeriod;
extern const std::string_view kCreateAppSettings;

// One table of the final schema: its name, final CREATE statement, and the statements of its
// indexes and triggers.
struct TableDef {
    std::string_view name;
    std::string_view create;
    std::span<const std::string_view> extras;
    bool full_text = false;
};

// The 45 ordinary and 2 full-text tables, parents before the tables that refer to them.
[[nodiscard]] std::span<const TableDef> final_tables();

// Creates every table of `final_tables()` with its indexes and triggers and seeds the built-in
// card types, in one batch per table. For an empty database; the program itself reaches the
// same shape through `migrate`, and this is the reference that shape is checked against.
[[nodiscard]] Result<void> create_final_schema(db::Connection& c);

}  // namespace vellumora::schema
