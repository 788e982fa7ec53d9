#include "schema/schema.hpp"

#include <array>

#include "db/sqlite.hpp"

namespace vellumora::schema {

using db::Connection;

// ---------------------------------------------------------------- media library

const std::string_view kCreateVideos = R"sql(CREATE TABLE IF NOT EXISTS videos (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    path TEXT UNIQUE NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    is_enhanced INTEGER NOT NULL DEFAULT 0,
    enhanced_path TEXT,
    converted_path TEXT,
    activated_path TEXT,
    duration_secs REAL,
    waveform_data BLOB,
    waveform_path TEXT,
    audio_duration_ms INTEGER,
    study_note TEXT NOT NULL DEFAULT '',
    whisper_model TEXT,
    main_track_name TEXT,
    main_track_lang TEXT,
    main_track_source TEXT,
    study_lang TEXT,
    quillmere_import_title TEXT,
    quillmere_import_at INTEGER,
    quillmere_import_cue_count INTEGER,
    prosody_norm_bounds TEXT,
    file_size_bytes INTEGER,
    waveform_view_mode TEXT,
    kind TEXT NOT NULL DEFAULT 'media',
    deleted_at INTEGER,
    folder_id INTEGER REFERENCES folders(id) ON DELETE SET NULL,
    last_opened_at INTEGER,
    second_track_id INTEGER REFERENCES subtitle_tracks(id) ON DELETE SET NULL,
    subtitle_appearance TEXT
))sql";

// Has the first four columns of `kCreateVideos`. Later ones can be appended with ADD COLUMN, which
// requires a default for NOT NULL columns; that is why is_enhanced, study_note and kind have one.
// created_at holds SQLite's UTC date text, unlike the INTEGER created_at of other tables, and
// SQLite sorts any integer before any text.
const std::string_view kCreateVideosFirst = R"sql(CREATE TABLE IF NOT EXISTS videos (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    path TEXT UNIQUE NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql";

// Names a column that `kCreateVideosFirst` lacks, so it fails on a table of that shape until
// deleted_at has been added.
const std::string_view kIdxVideosDeletedAt =
    "CREATE INDEX IF NOT EXISTS idx_videos_deleted_at ON videos(deleted_at)";
// Lists a folder's videos, and lets the deletion of a folder find the rows whose folder_id must
// become NULL without scanning the table. It needs folder_id, which is not in the first shape.
const std::string_view kIdxVideosFolder =
    "CREATE INDEX IF NOT EXISTS idx_videos_folder ON videos(folder_id)";

// References videos, while videos.second_track_id refers back here. The two directions act
// differently: deleting a video deletes its tracks, but deleting a track merely sets
// second_track_id to NULL. The cues are stored as one JSON text, so changing a single cue means
// writing the whole value again.
const std::string_view kCreateSubtitleTracks = R"sql(CREATE TABLE IF NOT EXISTS subtitle_tracks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    source TEXT NOT NULL,
    lang TEXT,
    cues_json TEXT NOT NULL,
    position INTEGER NOT NULL,
    created_at INTEGER NOT NULL DEFAULT 0
))sql";
// Returns a video's tracks in position order without a sort. It is not unique, so two tracks may
// share a position.
const std::string_view kIdxTrackVideo =
    "CREATE INDEX IF NOT EXISTS idx_track_video ON subtitle_tracks(video_id, position)";

// entity_id uses SET NULL, so a line survives the deletion of its media_entities row and just
// loses the link. The foreign key actions in these tables take effect only on connections that
// have foreign keys switched on, which is off by default in stock SQLite.
const std::string_view kCreateSubtitles = R"sql(CREATE TABLE IF NOT EXISTS subtitles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    start_time REAL NOT NULL,
    end_time REAL NOT NULL,
    text TEXT NOT NULL DEFAULT '',
    speaker TEXT,
    is_edited INTEGER NOT NULL DEFAULT 0,
    note TEXT NOT NULL DEFAULT '',
    marker_color TEXT NOT NULL DEFAULT 'none',
    entity_id TEXT REFERENCES media_entities(id) ON DELETE SET NULL,
    text_secondary TEXT,
    highlights TEXT NOT NULL DEFAULT '[]'
))sql";

// Lacks entity_id, text_secondary and highlights. When they are added, existing lines get NULL for
// the first two and '[]' for highlights, which is NOT NULL and so needs that default.
const std::string_view kCreateSubtitlesFirst = R"sql(CREATE TABLE IF NOT EXISTS subtitles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    start_time REAL NOT NULL,
    end_time REAL NOT NULL,
    text TEXT NOT NULL DEFAULT '',
    speaker TEXT,
    is_edited INTEGER NOT NULL DEFAULT 0,
    note TEXT NOT NULL DEFAULT '',
    marker_color TEXT NOT NULL DEFAULT 'none'
))sql";

// Works on both shapes of the table, as its columns are in each. Serves one video's lines in time
// order.
const std::string_view kIdxSubTime =
    "CREATE INDEX IF NOT EXISTS idx_sub_time ON subtitles(video_id, start_time)";
// Finds an entity's lines across videos in time order, and is what SET NULL uses when an entity is
// deleted. It can be created only once entity_id exists.
const std::string_view kIdxSubEntity =
    "CREATE INDEX IF NOT EXISTS idx_sub_entity ON subtitles(entity_id, start_time)";
// For questions about one entity, or lines without one, within a single video. It also has to wait
// for entity_id.
const std::string_view kIdxSubVideoEntity =
    "CREATE INDEX IF NOT EXISTS idx_sub_video_entity ON subtitles(video_id, entity_id)";

// Times are INTEGER here but REAL in subtitles under the same column names. The schema converts
// nothing, so code that compares the two must know the unit of each side.
const std::string_view kCreateWords = R"sql(CREATE TABLE IF NOT EXISTS words (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    start_time INTEGER NOT NULL,
    end_time INTEGER NOT NULL,
    text TEXT NOT NULL DEFAULT '',
    speaker TEXT,
    confidence REAL NOT NULL DEFAULT 0.0,
    prosody_json TEXT
))sql";

// Lacks prosody_json alone. That column is nullable, so adding it leaves NULL in the rows already
// there.
const std::string_view kCreateWordsFirst = R"sql(CREATE TABLE IF NOT EXISTS words (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    start_time INTEGER NOT NULL,
    end_time INTEGER NOT NULL,
    text TEXT NOT NULL DEFAULT '',
    speaker TEXT,
    confidence REAL NOT NULL DEFAULT 0.0
))sql";

const std::string_view kIdxWordVideo =
    "CREATE INDEX IF NOT EXISTS idx_word_video ON words(video_id)";
// With start_time second, a time range inside one video is read as one stretch of the index.
const std::string_view kIdxWordTime =
    "CREATE INDEX IF NOT EXISTS idx_word_time ON words(video_id, start_time)";

// The id is TEXT, so the writer must supply it; SQLite generates values only for an INTEGER
// PRIMARY KEY. media_count and updated_at are plain stored numbers with no trigger here to
// maintain them, so code that changes what they describe must write them too.
const std::string_view kCreateSpeakers = R"sql(CREATE TABLE IF NOT EXISTS speakers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'Speaker',
    hue INTEGER NOT NULL DEFAULT 200,
    image TEXT,
    description TEXT NOT NULL DEFAULT '',
    tags TEXT NOT NULL DEFAULT '[]',
    media_count INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL DEFAULT 0,
    pinned_at INTEGER,
    auto_generated INTEGER NOT NULL DEFAULT 0
))sql";

// At most one row per speaker and video. name, role, hue and the rest are separate from the
// columns of the same names in speakers, so changing one table leaves the other as it was.
// Deleting a speaker removes these rows, which in turn sets subtitles.entity_id to NULL: the lines
// stay.
const std::string_view kCreateMediaEntities = R"sql(CREATE TABLE IF NOT EXISTS media_entities (
    id TEXT PRIMARY KEY,
    speaker_id TEXT NOT NULL REFERENCES speakers(id) ON DELETE CASCADE,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'Speaker',
    hue INTEGER NOT NULL DEFAULT 200,
    image TEXT,
    description TEXT NOT NULL DEFAULT '',
    tags TEXT NOT NULL DEFAULT '[]',
    UNIQUE(speaker_id, video_id)
))sql";
// The automatic index behind UNIQUE(speaker_id, video_id) starts with the speaker and does not
// help a search by video. This one does, and it also serves the cascade from videos.
const std::string_view kIdxEntityVideo =
    "CREATE INDEX IF NOT EXISTS idx_entity_video ON media_entities(video_id)";

// Stores a start and no end, so where a section stops has to be worked out from other data, such
// as the next start.
const std::string_view kCreateVideoSections = R"sql(CREATE TABLE IF NOT EXISTS video_sections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    start_ms INTEGER NOT NULL,
    title TEXT NOT NULL
))sql";
// One section per start within a video: a second one at 5000 in the same video is refused, while
// another video may have its own at 5000. Creating the index fails if the table already holds such
// a pair, so duplicates must go first.
const std::string_view kIdxVideoSectionsStart =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_video_sections_start ON video_sections(video_id, "
    "start_ms)";

// Deleting a folder does not delete its videos; videos.folder_id is set to NULL.
const std::string_view kCreateFolders = R"sql(CREATE TABLE IF NOT EXISTS folders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    color TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL DEFAULT 0
))sql";
// sort_order defaults to 0, so several folders may share a value; id as second column then gives
// them a fixed order.
const std::string_view kIdxFoldersSort =
    "CREATE INDEX IF NOT EXISTS idx_folders_sort ON folders(sort_order, id)";

// UNIQUE compares names byte for byte, so "Work" and "work" are two labels. sort_order comes last,
// where ADD COLUMN would also put it, so both ways of reaching this shape give the same column
// order.
const std::string_view kCreateLabels = R"sql(CREATE TABLE IF NOT EXISTS labels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    color TEXT,
    created_at INTEGER NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0
))sql";

// Without sort_order. Labels already stored get 0 when the column is added, so they tie until
// someone orders them.
const std::string_view kCreateLabelsFirst = R"sql(CREATE TABLE IF NOT EXISTS labels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    color TEXT,
    created_at INTEGER NOT NULL DEFAULT 0
))sql";

// The pair is the primary key, so putting the same label on a video twice is a constraint error
// unless the insert allows for it. Deleting either side removes the link and leaves the other side
// alone.
const std::string_view kCreateVideoLabels = R"sql(CREATE TABLE IF NOT EXISTS video_labels (
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    label_id INTEGER NOT NULL REFERENCES labels(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (video_id, label_id)
))sql";
// The primary key starts with video_id; finding the videos of a label, or cascading from a deleted
// label, needs this index.
const std::string_view kIdxVideoLabelsLabel =
    "CREATE INDEX IF NOT EXISTS idx_video_labels_label ON video_labels(label_id)";
const std::string_view kIdxVideoLabelsVideo =
    "CREATE INDEX IF NOT EXISTS idx_video_labels_video ON video_labels(video_id)";

// ---------------------------------------------------------------- practice and study

const std::string_view kCreatePronunciationAttempts =
    R"sql(CREATE TABLE IF NOT EXISTS pronunciation_attempts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subtitle_id INTEGER NOT NULL,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    language TEXT NOT NULL,
    reference_text TEXT NOT NULL,
    audio_path TEXT,
    accuracy_score REAL,
    fluency_score REAL,
    completeness_score REAL,
    pron_score REAL,
    raw_json TEXT NOT NULL,
    composite_score REAL,
    fidelity_json TEXT,
    day TEXT NOT NULL DEFAULT ''
))sql";

// Here subtitle_id cascades, so deleting a subtitle line deletes its attempts. The final shape has
// no such reference and keeps them. SQLite cannot drop a foreign key with ALTER TABLE, which is
// why `kCreatePronunciationAttemptsNew` exists.
const std::string_view kCreatePronunciationAttemptsFirst =
    R"sql(CREATE TABLE IF NOT EXISTS pronunciation_attempts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subtitle_id INTEGER NOT NULL REFERENCES subtitles(id) ON DELETE CASCADE,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    language TEXT NOT NULL,
    reference_text TEXT NOT NULL,
    audio_path TEXT,
    accuracy_score REAL,
    fluency_score REAL,
    completeness_score REAL,
    pron_score REAL,
    raw_json TEXT NOT NULL
))sql";

// Target for a rebuild: create, copy the rows, drop the old table, rename. Dropping a table drops
// its indexes, so those must be created again afterwards. composite_score and fidelity_json are
// included but day is not, so day has to be added after the rename. Without IF NOT EXISTS, a
// leftover table of this name causes an error instead of being filled a second time.
const std::string_view kCreatePronunciationAttemptsNew =
    R"sql(CREATE TABLE pronunciation_attempts_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subtitle_id INTEGER NOT NULL,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    language TEXT NOT NULL,
    reference_text TEXT NOT NULL,
    audio_path TEXT,
    accuracy_score REAL,
    fluency_score REAL,
    completeness_score REAL,
    pron_score REAL,
    raw_json TEXT NOT NULL,
    composite_score REAL,
    fidelity_json TEXT
))sql";

// DESC on created_at puts the newest attempt for a line first, so the latest one is found at the
// start of its range.
const std::string_view kIdxPaSubtitle =
    "CREATE INDEX IF NOT EXISTS idx_pa_subtitle ON pronunciation_attempts(subtitle_id, "
    "created_at DESC)";
const std::string_view kIdxPaCreated =
    "CREATE INDEX IF NOT EXISTS idx_pa_created ON pronunciation_attempts(created_at)";
// Deleting a video cascades to this table; the index spares that delete a full scan.
const std::string_view kIdxPaVideo =
    "CREATE INDEX IF NOT EXISTS idx_pa_video ON pronunciation_attempts(video_id)";
// Fails on the first shape and on a freshly rebuilt table, as neither has day. It belongs after
// the step that adds the column.
const std::string_view kIdxPaDay =
    "CREATE INDEX IF NOT EXISTS idx_pa_day ON pronunciation_attempts(day)";

// subtitle_id has no REFERENCES, so an attempt may name a line that is gone, and joins to
// subtitles must allow for that. subtitles uses AUTOINCREMENT, which does not hand out a deleted
// id again, so an old attempt does not get attached to a later line by accident.
const std::string_view kCreateDictationAttempts =
    R"sql(CREATE TABLE IF NOT EXISTS dictation_attempts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subtitle_id INTEGER NOT NULL,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    reference_text TEXT NOT NULL,
    typed_text TEXT NOT NULL,
    accuracy_score REAL NOT NULL,
    word_diff_json TEXT NOT NULL,
    day TEXT NOT NULL DEFAULT ''
))sql";

// Differs from the final shape in two ways: subtitle_id cascades from subtitles, and there is no
// day. The first needs a rebuild, the second just an added column.
const std::string_view kCreateDictationAttemptsFirst =
    R"sql(CREATE TABLE IF NOT EXISTS dictation_attempts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subtitle_id INTEGER NOT NULL REFERENCES subtitles(id) ON DELETE CASCADE,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    reference_text TEXT NOT NULL,
    typed_text TEXT NOT NULL,
    accuracy_score REAL NOT NULL,
    word_diff_json TEXT NOT NULL
))sql";

// The first shape without the reference to subtitles. A rebuild through it must come before day is
// added, or the values in day would be left behind by the copy.
const std::string_view kCreateDictationAttemptsNew = R"sql(CREATE TABLE dictation_attempts_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subtitle_id INTEGER NOT NULL,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    reference_text TEXT NOT NULL,
    typed_text TEXT NOT NULL,
    accuracy_score REAL NOT NULL,
    word_diff_json TEXT NOT NULL
))sql";

// Same pattern as for pronunciation attempts: one line's attempts, newest first.
const std::string_view kIdxDaSubtitle =
    "CREATE INDEX IF NOT EXISTS idx_da_subtitle ON dictation_attempts(subtitle_id, created_at "
    "DESC)";
const std::string_view kIdxDaCreated =
    "CREATE INDEX IF NOT EXISTS idx_da_created ON dictation_attempts(created_at)";
const std::string_view kIdxDaVideo =
    "CREATE INDEX IF NOT EXISTS idx_da_video ON dictation_attempts(video_id)";
// Needs day, so it comes after that column is added, whether or not the table was rebuilt.
const std::string_view kIdxDaDay =
    "CREATE INDEX IF NOT EXISTS idx_da_day ON dictation_attempts(day)";

// Follows the other two attempt tables: removed with the video, kept when the subtitle line goes.
const std::string_view kCreateInstantShadowAttempts =
    R"sql(CREATE TABLE IF NOT EXISTS instant_shadow_attempts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subtitle_id INTEGER NOT NULL,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    accuracy_score REAL NOT NULL,
    transcript TEXT NOT NULL,
    day TEXT NOT NULL DEFAULT ''
))sql";

// Still ties an attempt to its subtitle line with a cascade, so clearing a video's lines while
// this shape is in use would also clear these attempts.
const std::string_view kCreateInstantShadowAttemptsFirst =
    R"sql(CREATE TABLE IF NOT EXISTS instant_shadow_attempts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subtitle_id INTEGER NOT NULL REFERENCES subtitles(id) ON DELETE CASCADE,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    accuracy_score REAL NOT NULL,
    transcript TEXT NOT NULL
))sql";

// Same columns as `kCreateInstantShadowAttemptsFirst` with the reference on subtitle_id gone, so
// rows can be copied across one to one.
const std::string_view kCreateInstantShadowAttemptsNew =
    R"sql(CREATE TABLE instant_shadow_attempts_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subtitle_id INTEGER NOT NULL,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    accuracy_score REAL NOT NULL,
    transcript TEXT NOT NULL
))sql";

// Dropped along with the old table in a rebuild, like the three indexes below, so these statements
// must run after the rename.
const std::string_view kIdxIsaSubtitle =
    "CREATE INDEX IF NOT EXISTS idx_isa_subtitle ON instant_shadow_attempts(subtitle_id, "
    "created_at DESC)";
const std::string_view kIdxIsaCreated =
    "CREATE INDEX IF NOT EXISTS idx_isa_created ON instant_shadow_attempts(created_at)";
const std::string_view kIdxIsaVideo =
    "CREATE INDEX IF NOT EXISTS idx_isa_video ON instant_shadow_attempts(video_id)";
// day is missing from both the first and the rebuild shape; creating this index earlier fails with
// an unknown column.
const std::string_view kIdxIsaDay =
    "CREATE INDEX IF NOT EXISTS idx_isa_day ON instant_shadow_attempts(day)";

// video_id may be NULL, so a card can exist without a video; one that has a video is deleted with
// it. due_at_ms has no default, so a new card holds NULL, and `due_at_ms <= now` is not true for
// NULL: a query for due cards has to treat unscheduled ones separately. deck_id has no foreign
// key, so deleting a deck leaves its id in the cards.
const std::string_view kCreateSentenceCards = R"sql(CREATE TABLE IF NOT EXISTS sentence_cards (
    card_id TEXT PRIMARY KEY,
    video_id INTEGER REFERENCES videos(id) ON DELETE CASCADE,
    subtitle_id INTEGER NOT NULL,
    text TEXT NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    source TEXT NOT NULL DEFAULT 'manual',
    last_score REAL,
    stability REAL,
    difficulty REAL,
    interval_days INTEGER NOT NULL DEFAULT 0,
    last_review_ms INTEGER,
    learning_state TEXT NOT NULL DEFAULT 'New',
    current_step_index INTEGER NOT NULL DEFAULT 0,
    due_at_ms INTEGER,
    created_at INTEGER NOT NULL,
    clip_audio_path TEXT,
    clip_image_path TEXT,
    status TEXT NOT NULL DEFAULT 'ready',
    segments_json TEXT,
    context_audio_path TEXT,
    context_text TEXT,
    deck_id TEXT,
    note TEXT,
    tags TEXT NOT NULL DEFAULT '[]',
    suspended_at INTEGER,
    card_kind TEXT NOT NULL DEFAULT 'shadowing'
))sql";

// Ends at created_at. Cards stored in this shape become 'ready' and 'shadowing' once status and
// card_kind are added, because those are the column defaults; changing a default changes what old
// cards turn into.
const std::string_view kCreateSentenceCardsFirst = R"sql(CREATE TABLE IF NOT EXISTS sentence_cards (
    card_id TEXT PRIMARY KEY,
    video_id INTEGER REFERENCES videos(id) ON DELETE CASCADE,
    subtitle_id INTEGER NOT NULL,
    text TEXT NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    source TEXT NOT NULL DEFAULT 'manual',
    last_score REAL,
    stability REAL,
    difficulty REAL,
    interval_days INTEGER NOT NULL DEFAULT 0,
    last_review_ms INTEGER,
    learning_state TEXT NOT NULL DEFAULT 'New',
    current_step_index INTEGER NOT NULL DEFAULT 0,
    due_at_ms INTEGER,
    created_at INTEGER NOT NULL
))sql";

// Same columns as `kCreateSentenceCardsFirst`. A rebuild through it carries nothing past
// created_at, so it must happen before clip_audio_path and the later columns hold data.
const std::string_view kCreateSentenceCardsNew = R"sql(CREATE TABLE sentence_cards_new (
    card_id TEXT PRIMARY KEY,
    video_id INTEGER REFERENCES videos(id) ON DELETE CASCADE,
    subtitle_id INTEGER NOT NULL,
    text TEXT NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    source TEXT NOT NULL DEFAULT 'manual',
    last_score REAL,
    stability REAL,
    difficulty REAL,
    interval_days INTEGER NOT NULL DEFAULT 0,
    last_review_ms INTEGER,
    learning_state TEXT NOT NULL DEFAULT 'New',
    current_step_index INTEGER NOT NULL DEFAULT 0,
    due_at_ms INTEGER,
    created_at INTEGER NOT NULL
))sql";

const std::string_view kIdxScVideo =
    "CREATE INDEX IF NOT EXISTS idx_sc_video ON sentence_cards(video_id)";
// Lets cards up to a given due time be read as a range. Cards with a NULL due time are in the
// index too, but a comparison does not return them.
const std::string_view kIdxScDue =
    "CREATE INDEX IF NOT EXISTS idx_sc_due ON sentence_cards(due_at_ms)";
// deck_id is not in the first or the rebuild shape, so this has to follow the step that adds it.
const std::string_view kIdxScDeck =
    "CREATE INDEX IF NOT EXISTS idx_sc_deck ON sentence_cards(deck_id)";

// card_id is plain text without a reference, so review history outlives the card, and counts over
// time do not drop when cards are deleted.
const std::string_view kCreateSentenceReviewLogs =
    R"sql(CREATE TABLE IF NOT EXISTS sentence_review_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    card_id TEXT NOT NULL,
    rating TEXT NOT NULL,
    learning_state TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    day TEXT NOT NULL DEFAULT ''
))sql";

// Lacks day. Rows logged in this shape get the column's default when it is added and need their
// real day filled in before they can be counted by it.
const std::string_view kCreateSentenceReviewLogsFirst =
    R"sql(CREATE TABLE IF NOT EXISTS sentence_review_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    card_id TEXT NOT NULL,
    rating TEXT NOT NULL,
    learning_state TEXT NOT NULL,
    created_at INTEGER NOT NULL
))sql";

const std::string_view kIdxSrlCreated =
    "CREATE INDEX IF NOT EXISTS idx_srl_created ON sentence_review_logs(created_at)";
const std::string_view kIdxSrlCard =
    "CREATE INDEX IF NOT EXISTS idx_srl_card ON sentence_review_logs(card_id)";
// For grouping by the stored day, without working the day out from created_at for each row. It
// needs the added column.
const std::string_view kIdxSrlDay =
    "CREATE INDEX IF NOT EXISTS idx_srl_day ON sentence_review_logs(day)";

// No table refers here by foreign key. Code that deletes a deck must itself decide what happens to
// the sentence_cards rows that carry its id.
const std::string_view kCreateSentenceDecks = R"sql(CREATE TABLE IF NOT EXISTS sentence_decks (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
))sql";

// video_id has no reference, so these rows remain when the video is deleted and totals over
// active_ms keep their value. A join to videos would lose such rows.
const std::string_view kCreateWatchChunks = R"sql(CREATE TABLE IF NOT EXISTS watch_chunks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL,
    active_ms INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    day TEXT NOT NULL DEFAULT ''
))sql";

// The shape without day; `kIdxWatchChunksDay` cannot be created on it.
const std::string_view kCreateWatchChunksFirst = R"sql(CREATE TABLE IF NOT EXISTS watch_chunks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL,
    active_ms INTEGER NOT NULL,
    created_at INTEGER NOT NULL
))sql";

const std::string_view kIdxWatchChunksCreated =
    "CREATE INDEX IF NOT EXISTS idx_watch_chunks_created ON watch_chunks(created_at)";
const std::string_view kIdxWatchChunksDay =
    "CREATE INDEX IF NOT EXISTS idx_watch_chunks_day ON watch_chunks(day)";

// The UNIQUE triple makes an event count once: a second insert with the same day, kind and ref is
// refused, or skipped with OR IGNORE, so its xp_delta is not added twice. ref must stay NOT NULL,
// since SQLite treats NULLs as different from each other in a UNIQUE constraint and repeats would
// get through.
const std::string_view kCreateRewardEvents = R"sql(CREATE TABLE IF NOT EXISTS reward_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts INTEGER NOT NULL,
    day TEXT NOT NULL,
    kind TEXT NOT NULL,
    ref TEXT NOT NULL DEFAULT '',
    xp_delta INTEGER NOT NULL DEFAULT 0,
    meta TEXT NOT NULL DEFAULT '{}',
    UNIQUE(day, kind, ref)
))sql";
// The automatic index of the UNIQUE triple starts with day; reading by exact time needs this one.
const std::string_view kIdxRewardEventsTs =
    "CREATE INDEX IF NOT EXISTS idx_reward_events_ts ON reward_events(ts)";

// ---------------------------------------------------------------- vocabulary

const std::string_view kCreateVocabCards = R"sql(CREATE TABLE IF NOT EXISTS vocab_cards (
    card_id TEXT PRIMARY KEY,
    media_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    subtitle_id INTEGER NOT NULL,
    sentence TEXT NOT NULL,
    target_word TEXT NOT NULL,
    surface_form TEXT NOT NULL,
    target_start INTEGER NOT NULL,
    target_end INTEGER NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    stability REAL,
    difficulty REAL,
    interval_days INTEGER NOT NULL DEFAULT 0,
    last_review_ms INTEGER,
    learning_state TEXT NOT NULL DEFAULT 'New',
    current_step_index INTEGER NOT NULL DEFAULT 0,
    due_at_ms INTEGER,
    cached_answer TEXT,
    user_note TEXT,
    created_at INTEGER NOT NULL,
    generated_sentence TEXT,
    audio_path TEXT,
    audio_generated_at INTEGER,
    card_type_id TEXT,
    suspended_at INTEGER,
    deck_id TEXT,
    tags TEXT NOT NULL DEFAULT '[]',
    media_file TEXT,
    media_kind TEXT,
    ipa_us TEXT,
    ipa_uk TEXT,
    audio_us_file TEXT,
    audio_uk_file TEXT,
    grammar TEXT,
    source_title TEXT,
    origin_job_id TEXT,
    lang TEXT,
    lang_source TEXT,
    lemma TEXT,
    upos TEXT,
    entry_kind TEXT NOT NULL DEFAULT 'word',
    lexical_features TEXT,
    analysis_source TEXT NOT NULL DEFAULT 'legacy',
    analysis_state TEXT NOT NULL DEFAULT 'none',
    proposed_analysis TEXT,
    analyzed_at INTEGER,
    homograph INTEGER NOT NULL DEFAULT 0,
    analysis_error TEXT,
    generated_target TEXT
))sql";

// Ends at created_at. The later NOT NULL columns all have defaults, so cards of this shape end up
// with entry_kind 'word', analysis_source 'legacy' and analysis_state 'none'. Unlike in
// sentence_cards, media_id is required, so deleting a video deletes its cards without exception.
const std::string_view kCreateVocabCardsFirst = R"sql(CREATE TABLE IF NOT EXISTS vocab_cards (
    card_id TEXT PRIMARY KEY,
    media_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    subtitle_id INTEGER NOT NULL,
    sentence TEXT NOT NULL,
    target_word TEXT NOT NULL,
    surface_form TEXT NOT NULL,
    target_start INTEGER NOT NULL,
    target_end INTEGER NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    stability REAL,
    difficulty REAL,
    interval_days INTEGER NOT NULL DEFAULT 0,
    last_review_ms INTEGER,
    learning_state TEXT NOT NULL DEFAULT 'New',
    current_step_index INTEGER NOT NULL DEFAULT 0,
    due_at_ms INTEGER,
    cached_answer TEXT,
    user_note TEXT,
    created_at INTEGER NOT NULL
))sql";

// Finds the cards of one video and serves the cascade when that video is deleted.
const std::string_view kIdxVocabMedia =
    "CREATE INDEX IF NOT EXISTS idx_vocab_media ON vocab_cards(media_id)";
// One card per word, line and video. The same word in two lines gives two cards, and "Run" and
// "run" count as different words. On a table that already holds duplicates the statement fails, so
// they must be merged or removed first.
const std::string_view kIdxVocabUnique =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_vocab_unique ON vocab_cards(media_id, target_word, "
    "subtitle_id)";
// This and the three indexes below name columns that the first shape lacks, so they come after the
// ADD COLUMN steps.
const std::string_view kIdxVocabCardType =
    "CREATE INDEX IF NOT EXISTS idx_vocab_card_type ON vocab_cards(card_type_id)";
const std::string_view kIdxVocabDeck =
    "CREATE INDEX IF NOT EXISTS idx_vocab_deck ON vocab_cards(deck_id)";
// Finds the cards that one job produced. origin_job_id is not a foreign key, so the id stays on
// the card after the job is deleted.
const std::string_view kIdxVocabOriginJob =
    "CREATE INDEX IF NOT EXISTS idx_vocab_origin_job ON vocab_cards(origin_job_id)";
const std::string_view kIdxVocabLang =
    "CREATE INDEX IF NOT EXISTS idx_vocab_lang ON vocab_cards(lang)";

// Same columns as sentence_decks but a separate table, so an id here says nothing about a deck
// there. vocab_cards.deck_id is not enforced either.
const std::string_view kCreateVocabDecks = R"sql(CREATE TABLE IF NOT EXISTS vocab_decks (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
))sql";

// vocab_cards.card_type_id has no foreign key to this table. Nothing here protects rows with
// builtin = 1 from deletion; that is up to the code that deletes.
const std::string_view kCreateCardTypes = R"sql(CREATE TABLE IF NOT EXISTS card_types (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    builtin INTEGER NOT NULL DEFAULT 0,
    position INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
))sql";

// OR IGNORE goes by the primary key, so running it again keeps a 'classic' row that was renamed,
// but brings back one that was deleted. The two ids are fixed texts and must not change, or
// existing databases would gain a second pair.
const std::string_view kSeedCardTypes =
    "INSERT OR IGNORE INTO card_types (id, name, builtin, position, created_at) VALUES "
    "('classic', 'Classic', 1, 0, 0), ('typein', 'Type-in', 1, 1, 0)";

// Has the columns of sentence_review_logs but is filled separately. Here too card_id is
// unenforced, so the log keeps its rows after a card is deleted.
const std::string_view kCreateReviewLogs = R"sql(CREATE TABLE IF NOT EXISTS review_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    card_id TEXT NOT NULL,
    rating TEXT NOT NULL,
    learning_state TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    day TEXT NOT NULL DEFAULT ''
))sql";

// Lacks day, like the first shape of the sentence log, and needs the same two steps: add the
// column, then fill it for old rows.
const std::string_view kCreateReviewLogsFirst = R"sql(CREATE TABLE IF NOT EXISTS review_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    card_id TEXT NOT NULL,
    rating TEXT NOT NULL,
    learning_state TEXT NOT NULL,
    created_at INTEGER NOT NULL
))sql";

const std::string_view kIdxReviewLogsCreated =
    "CREATE INDEX IF NOT EXISTS idx_review_logs_created ON review_logs(created_at)";
// Collects one card's history. No cascade reaches this table, so clearing a card's log takes an
// explicit delete, which also uses this index.
const std::string_view kIdxReviewLogsCard =
    "CREATE INDEX IF NOT EXISTS idx_review_logs_card ON review_logs(card_id)";
const std::string_view kIdxReviewLogsDay =
    "CREATE INDEX IF NOT EXISTS idx_review_logs_day ON review_logs(day)";

// Occurrences go with their card, but media_id and subtitle_id are unenforced and may be NULL, so
// an example outlives the video it came from as long as the card does. The id has no
// AUTOINCREMENT: after the highest row is deleted its number may be given out again, so it is not
// a lasting handle.
const std::string_view kCreateVocabOccurrences =
    R"sql(CREATE TABLE IF NOT EXISTS vocab_occurrences (
    id INTEGER PRIMARY KEY,
    card_id TEXT NOT NULL REFERENCES vocab_cards(card_id) ON DELETE CASCADE,
    media_id INTEGER,
    subtitle_id INTEGER,
    source_title TEXT,
    sentence TEXT NOT NULL,
    surface TEXT NOT NULL,
    span_start INTEGER NOT NULL,
    span_end INTEGER NOT NULL,
    features TEXT,
    start_ms INTEGER,
    end_ms INTEGER,
    is_primary INTEGER NOT NULL DEFAULT 0,
    origin_job_id TEXT,
    media_file TEXT,
    media_kind TEXT,
    audio_file TEXT,
    created_at INTEGER NOT NULL,
    audio_uk_file TEXT
))sql";

// Lacks audio_uk_file, which the final shape has after created_at, in the place ADD COLUMN gives
// it.
const std::string_view kCreateVocabOccurrencesFirst =
    R"sql(CREATE TABLE IF NOT EXISTS vocab_occurrences (
    id INTEGER PRIMARY KEY,
    card_id TEXT NOT NULL REFERENCES vocab_cards(card_id) ON DELETE CASCADE,
    media_id INTEGER,
    subtitle_id INTEGER,
    source_title TEXT,
    sentence TEXT NOT NULL,
    surface TEXT NOT NULL,
    span_start INTEGER NOT NULL,
    span_end INTEGER NOT NULL,
    features TEXT,
    start_ms INTEGER,
    end_ms INTEGER,
    is_primary INTEGER NOT NULL DEFAULT 0,
    origin_job_id TEXT,
    media_file TEXT,
    media_kind TEXT,
    audio_file TEXT,
    created_at INTEGER NOT NULL
))sql";

// Covers all occurrences of a card, which the partial index below cannot do, and serves the
// cascade from vocab_cards.
const std::string_view kIdxOccCard =
    "CREATE INDEX IF NOT EXISTS idx_occ_card ON vocab_occurrences(card_id)";
// Partial index: rows with is_primary = 0 are not in it, so a card may have many of those but at
// most one primary, or none. To move the mark from row 1 to row 2, clear row 1 first; SQLite
// checks uniqueness as each row is written, so setting row 2 first fails even inside a
// transaction.
const std::string_view kIdxOccOnePrimary =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_occ_one_primary ON vocab_occurrences(card_id) WHERE "
    "is_primary = 1";

// card_id as primary key means a card waits at most once, however often it is queued. Deleting the
// card or the video takes the entry out of the queue.
const std::string_view kCreateVocabExampleQueue =
    R"sql(CREATE TABLE IF NOT EXISTS vocab_example_queue (
    card_id TEXT PRIMARY KEY REFERENCES vocab_cards(card_id) ON DELETE CASCADE,
    media_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    enqueued_at INTEGER NOT NULL
))sql";
// Gives one video's waiting cards in the order they were queued.
const std::string_view kIdxVocabExampleQueueMedia =
    "CREATE INDEX IF NOT EXISTS idx_vocab_example_queue_media ON vocab_example_queue(media_id, "
    "enqueued_at)";

// card_ids is a text value that SQLite does not check, so it may name cards that no longer exist,
// and readers must allow for that.
const std::string_view kCreateVocabMergeDismissals =
    R"sql(CREATE TABLE IF NOT EXISTS vocab_merge_dismissals (
    id INTEGER PRIMARY KEY,
    lang TEXT NOT NULL,
    lemma TEXT NOT NULL,
    upos TEXT NOT NULL,
    card_ids TEXT NOT NULL,
    dismissed_at INTEGER NOT NULL
))sql";
// Not unique on purpose of lookup: one lang, lemma and upos may have several rows with different
// card_ids, so a reader has to go through all matches.
const std::string_view kIdxMergeDismissalsKey =
    "CREATE INDEX IF NOT EXISTS idx_merge_dismissals_key ON vocab_merge_dismissals(lang, lemma, "
    "upos)";

// The key is the card alone, not card and language, so a card has one stored translation at a
// time. Saving one in another language has to replace the row, and a reader must check lang before
// using the payload.
const std::string_view kCreateVocabCardTranslations =
    R"sql(CREATE TABLE IF NOT EXISTS vocab_card_translations (
    card_id TEXT PRIMARY KEY REFERENCES vocab_cards(card_id) ON DELETE CASCADE,
    lang TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    payload TEXT NOT NULL,
    created_at INTEGER NOT NULL
))sql";

// One image per card. The row holds a file reference, not the picture, so a cascade from
// vocab_cards removes the row but no file on disk; that has to be cleaned up separately.
const std::string_view kCreateVocabCardImages = R"sql(CREATE TABLE IF NOT EXISTS vocab_card_images (
    card_id TEXT PRIMARY KEY REFERENCES vocab_cards(card_id) ON DELETE CASCADE,
    file TEXT NOT NULL,
    provider TEXT NOT NULL,
    model TEXT NOT NULL,
    style TEXT NOT NULL,
    brief TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    created_at INTEGER NOT NULL
))sql";

// The same cand_key may appear once per video and explain_lang, so results for two explanation
// languages stand side by side; lang is not part of the key. added_card_id is unenforced and may
// name a deleted card. The automatic index starts with video_id and so also serves lookups by
// video.
const std::string_view kCreateVocabExtractionCandidates =
    R"sql(CREATE TABLE IF NOT EXISTS vocab_extraction_candidates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    cand_key TEXT NOT NULL,
    lang TEXT NOT NULL,
    explain_lang TEXT NOT NULL,
    candidate TEXT NOT NULL,
    added_card_id TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE(video_id, cand_key, explain_lang)
))sql";

// One row per video, line and explanation language. It keeps its own cue_text, which does not
// follow later edits to the subtitle, so the two can be compared. subtitle_id is unenforced, so
// rows for deleted lines stay until the video goes.
const std::string_view kCreateVocabExtractionCues =
    R"sql(CREATE TABLE IF NOT EXISTS vocab_extraction_cues (
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    subtitle_id INTEGER NOT NULL,
    explain_lang TEXT NOT NULL,
    cue_text TEXT NOT NULL,
    PRIMARY KEY (video_id, subtitle_id, explain_lang)
))sql";

// Unlike the attempt tables, subtitle_id here is a real reference: deleting a line deletes its
// tokens. It may also be NULL, and such tokens are removed with the video alone.
const std::string_view kCreateLemmaTokens = R"sql(CREATE TABLE IF NOT EXISTS lemma_tokens (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    subtitle_id INTEGER REFERENCES subtitles(id) ON DELETE CASCADE,
    lemma TEXT NOT NULL,
    pos TEXT,
    surface TEXT NOT NULL,
    start_ms INTEGER NOT NULL,
    is_phrase INTEGER NOT NULL DEFAULT 0,
    kind TEXT,
    source TEXT
))sql";

// Lacks kind and source. Both are nullable, so tokens stored earlier show NULL there and readers
// must accept it.
const std::string_view kCreateLemmaTokensFirst = R"sql(CREATE TABLE IF NOT EXISTS lemma_tokens (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    subtitle_id INTEGER REFERENCES subtitles(id) ON DELETE CASCADE,
    lemma TEXT NOT NULL,
    pos TEXT,
    surface TEXT NOT NULL,
    start_ms INTEGER NOT NULL,
    is_phrase INTEGER NOT NULL DEFAULT 0
))sql";

const std::string_view kIdxLemmaTokensVideo =
    "CREATE INDEX IF NOT EXISTS idx_lemma_tokens_video ON lemma_tokens(video_id)";
// Finds where a lemma occurs within one video. A search by lemma across all videos cannot use it
// well, as video_id comes first.
const std::string_view kIdxLemmaTokensLemma =
    "CREATE INDEX IF NOT EXISTS idx_lemma_tokens_lemma ON lemma_tokens(video_id, lemma)";
// Needed by the cascade from subtitles: without it, each deleted line would mean a scan of this
// whole table.
const std::string_view kIdxLemmaTokensSubtitle =
    "CREATE INDEX IF NOT EXISTS idx_lemma_tokens_subtitle ON lemma_tokens(subtitle_id)";

// Belongs to no video or card, so an override outlasts both. There is no language column: words
// spelled alike in two languages with the same pos share one row. pos has to be NOT NULL because
// SQLite accepts NULLs in such a primary key and treats them as different, which would allow
// duplicates.
const std::string_view kCreateWordOverrides = R"sql(CREATE TABLE IF NOT EXISTS word_overrides (
    lemma TEXT NOT NULL,
    pos TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL,
    marked_at INTEGER NOT NULL,
    PRIMARY KEY (lemma, pos)
))sql";

// ---------------------------------------------------------------- notes, search, chat, jobs,
// language metrics, settings

const std::string_view kCreateNotes = R"sql(CREATE TABLE notes (
    id INTEGER PRIMARY KEY,
    video_id INTEGER UNIQUE REFERENCES videos(id) ON DELETE SET NULL,
    title TEXT,
    body TEXT NOT NULL DEFAULT '',
    rev INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted_at INTEGER NULL,
    trashed_from_video_id INTEGER NULL REFERENCES videos(id) ON DELETE SET NULL,
    CHECK (video_id IS NOT NULL OR (title IS NOT NULL AND title != ''))
))sql";

// Lacks deleted_at and trashed_from_video_id. It has no IF NOT EXISTS, so run it only when notes
// is absent. UNIQUE allows one note per video but any number with a NULL video_id. The CHECK
// demands a title when there is no video, and it also applies to SET NULL: deleting a video whose
// note has no title fails, so the title must be written first.
const std::string_view kCreateNotesFirst = R"sql(CREATE TABLE notes (
    id INTEGER PRIMARY KEY,
    video_id INTEGER UNIQUE REFERENCES videos(id) ON DELETE SET NULL,
    title TEXT,
    body TEXT NOT NULL DEFAULT '',
    rev INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    CHECK (video_id IS NOT NULL OR (title IS NOT NULL AND title != ''))
))sql";

// Also without IF NOT EXISTS, so a second run is an error. It goes together with creating the
// table.
const std::string_view kIdxNotesUpdated =
    "CREATE INDEX idx_notes_updated ON notes(updated_at DESC)";

// video_id and source_id are unenforced and video_title is a stored copy. Nothing in the schema
// removes or refreshes these rows when the source changes, so the writing code must.
const std::string_view kCreateNoteEmbeddings = R"sql(CREATE TABLE IF NOT EXISTS note_embeddings (
    id TEXT PRIMARY KEY,
    source_type TEXT NOT NULL,
    source_id INTEGER NOT NULL,
    video_id INTEGER NOT NULL,
    video_title TEXT NOT NULL,
    start_time REAL NOT NULL DEFAULT 0.0,
    text TEXT NOT NULL,
    embedding BLOB NOT NULL
))sql";

// Also holds its own title and text with no link to videos, so a deleted or renamed video does not
// show here until the rows are rewritten.
const std::string_view kCreateSubtitleMemory = R"sql(CREATE TABLE IF NOT EXISTS subtitle_memory (
    id TEXT PRIMARY KEY,
    video_id INTEGER NOT NULL,
    video_title TEXT NOT NULL,
    start_time REAL NOT NULL,
    end_time REAL NOT NULL,
    text TEXT NOT NULL
))sql";
// With no cascade on this table, clearing or replacing a video's rows is an explicit delete by
// video_id, which this index makes cheap.
const std::string_view kIdxSmemVideo =
    "CREATE INDEX IF NOT EXISTS idx_smem_video ON subtitle_memory(video_id)";

// Only video_title and text can be searched; the UNINDEXED columns are stored and returned with a
// hit. The trigram tokenizer matches inside words, so "ell" finds "Hello", but a MATCH on fewer
// than three characters finds nothing. No trigger defined here feeds this table, so its writers
// must keep it up to date.
const std::string_view kCreateFtsKnowledge =
    "CREATE VIRTUAL TABLE IF NOT EXISTS fts_knowledge USING fts5(id UNINDEXED, source_type "
    "UNINDEXED, source_id UNINDEXED, video_id UNINDEXED, video_title, start_time UNINDEXED, "
    "end_time UNINDEXED, text, tokenize='trigram')";

const std::string_view kCreateConversations = R"sql(CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    pinned INTEGER NOT NULL DEFAULT 0,
    summary TEXT
))sql";

// Lacks summary, which is nullable, so older conversations simply have NULL there.
const std::string_view kCreateConversationsFirst = R"sql(CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    pinned INTEGER NOT NULL DEFAULT 0
))sql";

// Matches a list with pinned conversations first and then the latest changed. id settles equal
// times, so the order is the same on every read and paging neither skips nor repeats a row. An
// ORDER BY must use the same directions to avoid a sort.
const std::string_view kIdxConvoOrder =
    "CREATE INDEX IF NOT EXISTS idx_convo_order ON conversations(pinned DESC, updated_at DESC, id "
    "DESC)";

// Deleting a conversation deletes its messages, and for each of them `kTriggerFtsChatAd` removes
// the search entry.
const std::string_view kCreateChatMessages = R"sql(CREATE TABLE IF NOT EXISTS chat_messages (
    id TEXT PRIMARY KEY,
    conv_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    ts INTEGER NOT NULL,
    extra TEXT,
    marker TEXT
))sql";

// Lacks extra and marker; both are nullable and can be added without touching the stored messages.
const std::string_view kCreateChatMessagesFirst = R"sql(CREATE TABLE IF NOT EXISTS chat_messages (
    id TEXT PRIMARY KEY,
    conv_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    ts INTEGER NOT NULL
))sql";

// Reads one conversation in time order. Messages with the same ts have no fixed order through this
// index alone.
const std::string_view kIdxChatMsgConv =
    "CREATE INDEX IF NOT EXISTS idx_chat_msg_conv ON chat_messages(conv_id, ts)";

// Keeps its own copy of each message's content and finds the original through msg_id. Only content
// is searchable, by the same three-character rule as fts_knowledge. The three triggers below keep
// it in step with chat_messages.
const std::string_view kCreateFtsChatMessages =
    "CREATE VIRTUAL TABLE IF NOT EXISTS fts_chat_messages USING fts5(msg_id UNINDEXED, conv_id "
    "UNINDEXED, content, tokenize='trigram')";

// Fires for rows inserted from now on. Messages stored before the trigger existed are not picked
// up and must be copied into the index once. As with tables, IF NOT EXISTS keeps an older trigger
// of this name, so a changed body needs a DROP TRIGGER first.
const std::string_view kTriggerFtsChatAi = R"sql(CREATE TRIGGER IF NOT EXISTS fts_chat_ai
AFTER INSERT ON chat_messages BEGIN
    INSERT INTO fts_chat_messages (msg_id, conv_id, content) VALUES (new.id, new.conv_id, new.content);
END)sql";

// Also fires for messages removed by the cascade from conversations. With INSERT OR REPLACE,
// SQLite fires delete triggers for the replaced row only if recursive_triggers is on; otherwise
// the old entry would stay beside the new one, so an upsert that updates is the better fit.
const std::string_view kTriggerFtsChatAd = R"sql(CREATE TRIGGER IF NOT EXISTS fts_chat_ad
AFTER DELETE ON chat_messages BEGIN
    DELETE FROM fts_chat_messages WHERE msg_id = old.id;
END)sql";

// Fires for a change to any column, so writing marker alone also rebuilds the entry. It deletes by
// old.id and inserts with new.id, which keeps the index right even if the id itself changes.
const std::string_view kTriggerFtsChatAu = R"sql(CREATE TRIGGER IF NOT EXISTS fts_chat_au
AFTER UPDATE ON chat_messages BEGIN
    DELETE FROM fts_chat_messages WHERE msg_id = old.id;
    INSERT INTO fts_chat_messages (msg_id, conv_id, content) VALUES (new.id, new.conv_id, new.content);
END)sql";

// speaker_id and video_id are unenforced, so these rows survive the deletion of either. count is a
// stored total per row, so summing up a category means adding count, not counting rows.
const std::string_view kCreateAgentWeakPoints = R"sql(CREATE TABLE IF NOT EXISTS agent_weak_points (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    speaker_id TEXT NOT NULL,
    video_id INTEGER,
    session_ms INTEGER NOT NULL,
    category TEXT NOT NULL,
    count INTEGER NOT NULL,
    created_at INTEGER NOT NULL
))sql";
const std::string_view kIdxAwpSpeaker =
    "CREATE INDEX IF NOT EXISTS idx_awp_speaker ON agent_weak_points(speaker_id)";

// enabled and state are independent columns with no CHECK between them, so code that changes one
// must see to the other. next_run_at may be NULL, meaning no time is set.
const std::string_view kCreateScheduledJobs = R"sql(CREATE TABLE IF NOT EXISTS scheduled_jobs (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL,
    spec TEXT NOT NULL,
    schedule TEXT NOT NULL,
    capabilities TEXT NOT NULL DEFAULT '[]',
    deliver TEXT NOT NULL DEFAULT '["local"]',
    max_tokens INTEGER NOT NULL DEFAULT 0,
    enabled INTEGER NOT NULL DEFAULT 1,
    state TEXT NOT NULL DEFAULT 'active',
    next_run_at INTEGER,
    last_run_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
))sql";
// enabled is compared for equality and next_run_at by range, so this column order lets one stretch
// of the index answer which enabled jobs are due. Jobs with a NULL next_run_at do not match the
// range.
const std::string_view kIdxSchedDue =
    "CREATE INDEX IF NOT EXISTS idx_sched_due ON scheduled_jobs(enabled, next_run_at)";

// finished_at, summary and error are nullable, so a row can be written when a run starts and
// completed later. A run that was cut off keeps its NULL finished_at.
const std::string_view kCreateScheduledRuns = R"sql(CREATE TABLE IF NOT EXISTS scheduled_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    job_id TEXT NOT NULL REFERENCES scheduled_jobs(id) ON DELETE CASCADE,
    started_at INTEGER NOT NULL,
    finished_at INTEGER,
    status TEXT NOT NULL,
    summary TEXT,
    error TEXT,
    tokens INTEGER NOT NULL DEFAULT 0
))sql";
// One job's runs with the latest first, and the lookup for the cascade when the job is deleted.
const std::string_view kIdxSchedRunsJob =
    "CREATE INDEX IF NOT EXISTS idx_sched_runs_job ON scheduled_runs(job_id, started_at DESC)";

// Tied to the job by a cascade but to the run by number only. Old runs can therefore be deleted
// without losing their artifacts, and run_id may then name no row.
const std::string_view kCreateScheduledArtifacts =
    R"sql(CREATE TABLE IF NOT EXISTS scheduled_artifacts (
    id TEXT PRIMARY KEY,
    job_id TEXT NOT NULL REFERENCES scheduled_jobs(id) ON DELETE CASCADE,
    run_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    body_md TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    read_at INTEGER
))sql";
// A job's artifacts, newest first; a list across all jobs cannot take its order from this index.
const std::string_view kIdxSchedArtifactsJob =
    "CREATE INDEX IF NOT EXISTS idx_sched_artifacts_job ON scheduled_artifacts(job_id, created_at "
    "DESC)";

// One row per speaker, removed with the speaker. Nothing here limits is_self to a single row, so
// code that sets it must clear it elsewhere if just one is wanted.
const std::string_view kCreateLanguageTrackedSpeakers =
    R"sql(CREATE TABLE IF NOT EXISTS language_tracked_speakers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    speaker_id TEXT NOT NULL UNIQUE,
    display_label TEXT,
    is_self INTEGER NOT NULL DEFAULT 0,
    color_hint TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (speaker_id) REFERENCES speakers(id) ON DELETE CASCADE
))sql";
const std::string_view kIdxLtsActive =
    "CREATE INDEX IF NOT EXISTS idx_lts_active ON language_tracked_speakers(is_active)";

// A video counts once per speaker. The defaults make a new row unprocessed and dirty, so it shows
// up as work without the writer setting anything. speech_date is text and compares character by
// character, so it must be written zero-padded with the year first: as text, "9" sorts after "10".
const std::string_view kCreateLanguageSources = R"sql(CREATE TABLE IF NOT EXISTS language_sources (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    speaker_id TEXT NOT NULL,
    video_id INTEGER NOT NULL,
    speech_date TEXT NOT NULL,
    context TEXT,
    mood INTEGER,
    notes TEXT,
    snapshot_token_count INTEGER,
    snapshot_subtitle_count INTEGER,
    is_processed INTEGER NOT NULL DEFAULT 0,
    is_dirty INTEGER NOT NULL DEFAULT 1,
    last_error TEXT,
    added_at INTEGER NOT NULL,
    processed_at INTEGER,
    UNIQUE (speaker_id, video_id),
    FOREIGN KEY (speaker_id) REFERENCES speakers(id) ON DELETE CASCADE,
    FOREIGN KEY (video_id) REFERENCES videos(id) ON DELETE CASCADE
))sql";
// Supports date ranges for one speaker, which depend on speech_date being written in a form that
// sorts by time.
const std::string_view kIdxLsSpeakerDate =
    "CREATE INDEX IF NOT EXISTS idx_ls_speaker_date ON language_sources(speaker_id, speech_date)";
// Finds the sources that still have to be computed, or computed again.
const std::string_view kIdxLsDirty =
    "CREATE INDEX IF NOT EXISTS idx_ls_dirty ON language_sources(is_dirty)";

// Despite the table's name, the unique column is source_id: two sources on one day give two rows.
// speaker_id and speech_date repeat what language_sources holds, so a corrected date must be
// changed in both. Deleting a video removes its sources and, through them, these rows.
const std::string_view kCreateLanguageMetricsDaily =
    R"sql(CREATE TABLE IF NOT EXISTS language_metrics_daily (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_id INTEGER NOT NULL UNIQUE,
    speaker_id TEXT NOT NULL,
    speech_date TEXT NOT NULL,
    tokens INTEGER NOT NULL,
    types INTEGER NOT NULL,
    ttr REAL NOT NULL,
    mattr REAL,
    mtld REAL,
    vocd_d REAL,
    avg_word_length REAL,
    avg_sentence_length REAL,
    is_reliable INTEGER NOT NULL DEFAULT 0,
    computed_at INTEGER NOT NULL,
    FOREIGN KEY (source_id) REFERENCES language_sources(id) ON DELETE CASCADE,
    FOREIGN KEY (speaker_id) REFERENCES speakers(id) ON DELETE CASCADE
))sql";
// Reads a speaker's rows over a date range straight from the copied columns, without a join to
// language_sources.
const std::string_view kIdxLmdSpeakerDate =
    "CREATE INDEX IF NOT EXISTS idx_lmd_speaker_date ON language_metrics_daily(speaker_id, "
    "speech_date)";

// One row per speaker and period, so recomputing a period has to replace or update its row. It has
// no link to the sources it sums up: deleting or changing one leaves these numbers as they were
// until they are computed again.
const std::string_view kCreateLanguageMetricsAggregated =
    R"sql(CREATE TABLE IF NOT EXISTS language_metrics_aggregated (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    speaker_id TEXT NOT NULL,
    period_type TEXT NOT NULL,
    period_key TEXT NOT NULL,
    period_start TEXT NOT NULL,
    period_end TEXT NOT NULL,
    source_count INTEGER NOT NULL,
    total_tokens INTEGER NOT NULL,
    total_types INTEGER NOT NULL,
    ttr REAL NOT NULL,
    mattr REAL,
    mtld REAL,
    vocd_d REAL,
    avg_word_length REAL,
    avg_sentence_length REAL,
    computed_at INTEGER NOT NULL,
    UNIQUE (speaker_id, period_type, period_key),
    FOREIGN KEY (speaker_id) REFERENCES speakers(id) ON DELETE CASCADE
))sql";
// Gives one speaker's periods of one type in order of their start. That order rests on
// period_start sorting correctly as text.
const std::string_view kIdxLmaSpeakerPeriod =
    "CREATE INDEX IF NOT EXISTS idx_lma_speaker_period ON language_metrics_aggregated(speaker_id, "
    "period_type, period_start)";

// Values are text whatever they mean, so readers parse them. The flags that guard one-time data
// fixes of the migration also live here; emptying the table would let those fixes run again.
const std::string_view kCreateAppSettings = R"sql(CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
))sql";

// ---------------------------------------------------------------- the whole final schema

namespace {

// These arrays hold what must run once the table exists. An index constant that is defined above
// but not listed in one of them is not created by `create_final_schema`, so a new index needs an
// entry here too.
const std::string_view kVideosExtras[] = {kIdxVideosDeletedAt, kIdxVideosFolder};
const std::string_view kSubtitleTracksExtras[] = {kIdxTrackVideo};
const std::string_view kSubtitlesExtras[] = {kIdxSubTime, kIdxSubEntity, kIdxSubVideoEntity};
const std::string_view kWordsExtras[] = {kIdxWordVideo, kIdxWordTime};
const std::string_view kMediaEntitiesExtras[] = {kIdxEntityVideo};
const std::string_view kVideoSectionsExtras[] = {kIdxVideoSectionsStart};
const std::string_view kFoldersExtras[] = {kIdxFoldersSort};
const std::string_view kVideoLabelsExtras[] = {kIdxVideoLabelsLabel, kIdxVideoLabelsVideo};
// Includes the index on day, which is possible because the final CREATE texts of the attempt
// tables already contain that column.
const std::string_view kPaExtras[] = {kIdxPaSubtitle, kIdxPaCreated, kIdxPaVideo, kIdxPaDay};
const std::string_view kDaExtras[] = {kIdxDaSubtitle, kIdxDaCreated, kIdxDaVideo, kIdxDaDay};
const std::string_view kIsaExtras[] = {kIdxIsaSubtitle, kIdxIsaCreated, kIdxIsaVideo, kIdxIsaDay};
const std::string_view kScExtras[] = {kIdxScVideo, kIdxScDue, kIdxScDeck};
const std::string_view kSrlExtras[] = {kIdxSrlCreated, kIdxSrlCard, kIdxSrlDay};
const std::string_view kWatchExtras[] = {kIdxWatchChunksCreated, kIdxWatchChunksDay};
const std::string_view kRewardExtras[] = {kIdxRewardEventsTs};
const std::string_view kVocabCardsExtras[] = {kIdxVocabMedia, kIdxVocabUnique,    kIdxVocabCardType,
                                              kIdxVocabDeck,  kIdxVocabOriginJob, kIdxVocabLang};
// A seed INSERT instead of an index: extras may be any statement that can follow the CREATE in the
// same batch.
const std::string_view kCardTypesExtras[] = {kSeedCardTypes};
const std::string_view kReviewLogsExtras[] = {kIdxReviewLogsCreated, kIdxReviewLogsCard,
                                              kIdxReviewLogsDay};
const std::string_view kOccExtras[] = {kIdxOccCard, kIdxOccOnePrimary};
const std::string_view kQueueExtras[] = {kIdxVocabExampleQueueMedia};
const std::string_view kMergeExtras[] = {kIdxMergeDismissalsKey};
const std::string_view kLemmaExtras[] = {kIdxLemmaTokensVideo, kIdxLemmaTokensLemma,
                                         kIdxLemmaTokensSubtitle};
const std::string_view kNotesExtras[] = {kIdxNotesUpdated};
const std::string_view kSmemExtras[] = {kIdxSmemVideo};
const std::string_view kConvoExtras[] = {kIdxConvoOrder};
const std::string_view kChatExtras[] = {kIdxChatMsgConv};
// The triggers sit with the index table they write to, but they are attached to chat_messages, and
// SQLite refuses a trigger on a table that does not exist. chat_messages must therefore come
// earlier in `kFinalTables`.
const std::string_view kFtsChatExtras[] = {kTriggerFtsChatAi, kTriggerFtsChatAd, kTriggerFtsChatAu};
const std::string_view kAwpExtras[] = {kIdxAwpSpeaker};
const std::string_view kJobsExtras[] = {kIdxSchedDue};
const std::string_view kRunsExtras[] = {kIdxSchedRunsJob};
const std::string_view kArtifactsExtras[] = {kIdxSchedArtifactsJob};
const std::string_view kLtsExtras[] = {kIdxLtsActive};
const std::string_view kLsExtras[] = {kIdxLsSpeakerDate, kIdxLsDirty};
const std::string_view kLmdExtras[] = {kIdxLmdSpeakerDate};
const std::string_view kLmaExtras[] = {kIdxLmaSpeakerPeriod};

// The order need not follow the foreign keys: SQLite does not look for the referenced table at
// CREATE time, so videos may name folders and subtitle_tracks before they exist. What does matter
// is chat_messages before fts_chat_messages. The fourth value is set for the two fts5 virtual
// tables. A new table needs an entry here, with its final shape and not its "First" or "New" form.
const TableDef kFinalTables[] = {
    {"videos", kCreateVideos, kVideosExtras},
    {"subtitle_tracks", kCreateSubtitleTracks, kSubtitleTracksExtras},
    {"subtitles", kCreateSubtitles, kSubtitlesExtras},
    {"words", kCreateWords, kWordsExtras},
    {"speakers", kCreateSpeakers, {}},
    {"media_entities", kCreateMediaEntities, kMediaEntitiesExtras},
    {"video_sections", kCreateVideoSections, kVideoSectionsExtras},
    {"folders", kCreateFolders, kFoldersExtras},
    {"labels", kCreateLabels, {}},
    {"video_labels", kCreateVideoLabels, kVideoLabelsExtras},
    {"pronunciation_attempts", kCreatePronunciationAttempts, kPaExtras},
    {"dictation_attempts", kCreateDictationAttempts, kDaExtras},
    {"instant_shadow_attempts", kCreateInstantShadowAttempts, kIsaExtras},
    {"sentence_cards", kCreateSentenceCards, kScExtras},
    {"sentence_review_logs", kCreateSentenceReviewLogs, kSrlExtras},
    {"sentence_decks", kCreateSentenceDecks, {}},
    {"watch_chunks", kCreateWatchChunks, kWatchExtras},
    {"reward_events", kCreateRewardEvents, kRewardExtras},
    {"vocab_cards", kCreateVocabCards, kVocabCardsExtras},
    {"vocab_decks", kCreateVocabDecks, {}},
    {"card_types", kCreateCardTypes, kCardTypesExtras},
    {"review_logs", kCreateReviewLogs, kReviewLogsExtras},
    {"vocab_occurrences", kCreateVocabOccurrences, kOccExtras},
    {"vocab_example_queue", kCreateVocabExampleQueue, kQueueExtras},
    {"vocab_merge_dismissals", kCreateVocabMergeDismissals, kMergeExtras},
    {"vocab_card_translations", kCreateVocabCardTranslations, {}},
    {"vocab_card_images", kCreateVocabCardImages, {}},
    {"vocab_extraction_candidates", kCreateVocabExtractionCandidates, {}},
    {"vocab_extraction_cues", kCreateVocabExtractionCues, {}},
    {"lemma_tokens", kCreateLemmaTokens, kLemmaExtras},
    {"word_overrides", kCreateWordOverrides, {}},
    {"notes", kCreateNotes, kNotesExtras},
    {"note_embeddings", kCreateNoteEmbeddings, {}},
    {"subtitle_memory", kCreateSubtitleMemory, kSmemExtras},
    {"fts_knowledge", kCreateFtsKnowledge, {}, true},
    {"conversations", kCreateConversations, kConvoExtras},
    {"chat_messages", kCreateChatMessages, kChatExtras},
    {"fts_chat_messages", kCreateFtsChatMessages, kFtsChatExtras, true},
    {"agent_weak_points", kCreateAgentWeakPoints, kAwpExtras},
    {"scheduled_jobs", kCreateScheduledJobs, kJobsExtras},
    {"scheduled_runs", kCreateScheduledRuns, kRunsExtras},
    {"scheduled_artifacts", kCreateScheduledArtifacts, kArtifactsExtras},
    {"language_tracked_speakers", kCreateLanguageTrackedSpeakers, kLtsExtras},
    {"language_sources", kCreateLanguageSources, kLsExtras},
    {"language_metrics_daily", kCreateLanguageMetricsDaily, kLmdExtras},
    {"language_metrics_aggregated", kCreateLanguageMetricsAggregated, kLmaExtras},
    {"app_settings", kCreateAppSettings, {}},
};

}  // namespace

// A view of static data, valid for as long as the program runs and in the order
// `create_final_schema` uses.
std::span<const TableDef> final_tables() { return kFinalTables; }

// Meant for a database without these tables: the notes statements have no IF NOT EXISTS and fail
// on a second run. No transaction is opened here, so after a failure the tables created before it
// remain unless the caller has wrapped the call in one.
Result<void> create_final_schema(Connection& c) {
    for (const auto& t : kFinalTables) {
        // The constants end without a semicolon, so it is added here: "CREATE TABLE ...;\nCREATE
        // INDEX ...;". A table without extras gives just the CREATE and its semicolon.
        std::string batch(t.create);
        for (auto extra : t.extras) {
            batch += ";\n";
            batch += extra;
        }
        batch += ";";
        // Stops at the first failing batch and passes its error on; the tables further down the
        // list are then not created.
        TRY(c.exec(batch));
    }
    return {};
}

}  // namespace vellumora::schema
