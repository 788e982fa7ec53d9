/*
 * Builds a constant table with one row per area of the program: its hooks for registering
 * commands, installing, starting and stopping, and the states it provides to other areas or needs
 * from them. Each such state is a seam, a C++ type paired with a label in plain words. The seams
 * come first, then the lists that group them by area, then the rows that point to those lists.
 * Areas therefore depend on each other through types registered at run time, and several depend on
 * each other both ways. areas() hands the table to the setup and exit code, and
 * register_all_commands runs the same rows to fill a command registry.
 */
#include "host/areas.hpp"

#include "agent/area.hpp"
#include "agent/chats.hpp"
#include "agent/loop_tools.hpp"
#include "agent/shell_tool.hpp"
#include "agent/tool_permissions.hpp"
#include "backup/area.hpp"
#include "card_content/area.hpp"
#include "cloud/area.hpp"
#include "cloud/cloud_state.hpp"
#include "commands/account.hpp"
#include "commands/agent.hpp"
#include "commands/backup.hpp"
#include "commands/card_content.hpp"
#include "commands/database.hpp"
#include "commands/jobs.hpp"
#include "commands/language_metrics.hpp"
#include "commands/lexicon.hpp"
#include "commands/llm.hpp"
#include "commands/logs.hpp"
#include "commands/mcp.hpp"
#include "commands/media.hpp"
#include "commands/memory.hpp"
#include "commands/notes.hpp"
#include "commands/plugins.hpp"
#include "commands/practice.hpp"
#include "commands/progress.hpp"
#include "commands/prosody.hpp"
#include "commands/search.hpp"
#include "commands/settings.hpp"
#include "commands/shell.hpp"
#include "commands/skills.hpp"
#include "commands/speech.hpp"
#include "commands/srs.hpp"
#include "commands/study.hpp"
#include "commands/subtitles.hpp"
#include "commands/tts.hpp"
#include "commands/vocabulary.hpp"
#include "commands/voice.hpp"
#include "host/setup.hpp"
#include "host/startup_maintenance.hpp"
#include "jobs/area.hpp"
#include "language_metrics/area.hpp"
#include "lexicon/area.hpp"
#include "llm/area.hpp"
#include "llm/config.hpp"
#include "llm/llm_state.hpp"
#include "llm/reasoning.hpp"
#include "mcp/area.hpp"
#include "mcp/state.hpp"
#include "media/area.hpp"
#include "media/deletion_hooks.hpp"
#include "media/language_hooks.hpp"
#include "media/note_hooks.hpp"
#include "memory/area.hpp"
#include "notes/area.hpp"
#include "notes/study_notes.hpp"
#include "platform/audio_input.hpp"
#include "platform/audio_output.hpp"
#include "platform/autostart.hpp"
#include "platform/credential_store.hpp"
#include "platform/dialogs.hpp"
#include "platform/keep_awake.hpp"
#include "platform/media_controls.hpp"
#include "platform/notifier.hpp"
#include "platform/opener.hpp"
#include "platform/taskbar.hpp"
#include "plugins/area.hpp"
#include "practice/area.hpp"
#include "progress/area.hpp"
#include "prosody/area.hpp"
#include "search/area.hpp"
#include "search/memory.hpp"
#include "search/notes_index.hpp"
#include "search/text_embed.hpp"
#include "shell/area.hpp"
#include "shell/due_cards.hpp"
#include "shell/media_session.hpp"
#include "shell/notify.hpp"
#include "shell/picked_files.hpp"
#include "shell/reminders.hpp"
#include "skills/area.hpp"
#include "skills/skills.hpp"
#include "speech/area.hpp"
#include "speech/cloud_gen.hpp"
#include "speech/stt.hpp"
#include "study/area.hpp"
#include "study/card_speech.hpp"
#include "subtitles/area.hpp"
#include "subtitles/cue_hooks.hpp"
#include "subtitles/speakers.hpp"
#include "tts/area.hpp"
#include "tts/kokoro.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/area.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/card_speech.hpp"
#include "vocabulary/decks.hpp"
#include "vocabulary/sentence_spawner.hpp"
#include "vocabulary/voice_capture.hpp"
#include "voice/area.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora::host {
namespace {

// The platform services the setup sequence registers before the first area installs.
constexpr Seam kCredentialStore = seam<platform::CredentialStore>("the credential store");
// Of the areas, shell alone needs the notifier, the autostart, the keep-awake service and the
// media controls. An area that wants one of them directly has to add it to its own needs list.
constexpr Seam kNotifier = seam<platform::Notifier>("the desktop notifier");
constexpr Seam kAutostart = seam<platform::Autostart>("start at log-in");
constexpr Seam kKeepAwake = seam<platform::KeepAwake>("the keep-awake service");
// The registered type is the factory, not a set of controls. register_services wraps the function
// from DesktopServices in a shared pointer under this same type, so the two places must change
// together.
constexpr Seam kMediaControls = seam<platform::MediaControlsFactory>("the media controls");
// Vocabulary, speech, practice and voice all need this one input, so a change to how it is opened
// or shared concerns four areas. The output below is needed by tts and voice.
constexpr Seam kAudioInput = seam<platform::AudioInput>("the audio input");
constexpr Seam kAudioOutput = seam<platform::AudioOutput>("the audio output");
constexpr Seam kTaskbar = seam<platform::TaskbarProgress>("the launcher's progress bar");
// register_services does not register the dialogs or the opener, though it registers the other
// platform services listed here. Media needs both and speech needs the dialogs, so that call alone
// does not meet their needs.
constexpr Seam kDialogs = seam<platform::Dialogs>("the dialogs");
constexpr Seam kOpener = seam<platform::Opener>("the opener");

// What one area asks of another, by the area that registers it.
constexpr Seam kLlmState = seam<llm::LlmState>("the language-model state");
// Provided by llm, but also needed by areas that take nothing else from it, such as skills, tts
// and voice. It is a seam apart from kLlmState so that they need not depend on the language-model
// state.
constexpr Seam kModelsFolder = seam<llm::ModelsFolder>("the models folder");
constexpr Seam kSttState = seam<speech::SttState>("speech recognition");
constexpr Seam kVoiceChatState = seam<voice::VoiceChatState>("the voice-chat state");
constexpr Seam kCloudJobTiming = seam<speech::CloudJobTiming>("the cloud jobs' clock");
// Cloud is the last row, yet lexicon, speech, practice, prosody, tts and voice need this. Their
// install hooks run before cloud's, so they must not fetch this state during install, only later.
constexpr Seam kCloudState = seam<cloud::CloudState>("the cloud's caches and usage queue");
constexpr Seam kItemLanguage = seam<media::ItemLanguageHooks>("the item-language hooks");
constexpr Seam kCueChanges = seam<subtitles::CueHooks>("the cue-change hooks");
// Media needs three keepers from three areas: this one from notes, kItemCards from vocabulary and
// kItemSpeakers from subtitles. An area that holds further data tied to a media item would need a
// keeper of its own in the media needs list.
constexpr Seam kItemNotes = seam<media::ItemNoteKeeper>("the deleted item's note keeper");
constexpr Seam kItemCards = seam<media::ItemCardKeeper>("the deleted item's card keeper");
constexpr Seam kSpeakerMetrics =
    seam<subtitles::SpeakerMetricsMerge>("the language metrics of a speaker merge");
constexpr Seam kItemSpeakers = seam<media::ItemSpeakerKeeper>("the deleted item's speaker keeper");
// Progress provides this count to shell, while shell provides kReminders to progress. Neither row
// could come after everything it needs, which is why the order of rows cannot stand for the
// dependencies.
constexpr Seam kDueCards = seam<shell::DueCards>("the due-card count");
constexpr Seam kCardMediaLaunch = seam<vocabulary::CardMediaLaunch>("the card-media launch time");
// Vocabulary registers the signal, and card_content, lexicon and jobs need it. All three rows come
// after vocabulary, so the signal is already registered when their install hooks run.
constexpr Seam kAnalysisWake =
    seam<vocabulary::AnalysisWake>("the card analysis worker's wake-up signal");
constexpr Seam kVoiceActivity = seam<vocabulary::VoiceActivity>("the card voice activity");
constexpr Seam kRecognizer = seam<vocabulary::SpeechRecognizer>("the card speech recogniser");
// Optional, because the generator may rightly be absent. It still stands in the provides list of
// card_content and the needs list of vocabulary, so code in vocabulary that fetches it must handle
// finding none.
constexpr Seam kSpawner = optional_seam<vocabulary::CardSentenceSpawner>(
    "the example-sentence generator (only where background work runs)");
constexpr Seam kVocabularySpeech = seam<vocabulary::CardSpeech>("the vocabulary card speech");
constexpr Seam kStudySpeech = seam<study::CardSpeech>("the sentence card speech");
constexpr Seam kDeckSentenceCards =
    seam<vocabulary::DeckSentenceCards>("the deleted deck's sentence cards");
// Owned by tts but also needed by card_content, whose row is earlier, and by voice, whose row is
// later. Removing tts from the table would leave both without it.
constexpr Seam kEspeakData = seam<tts::EspeakData>("the espeak-ng data folder");
constexpr Seam kUtteranceCapture = seam<vocabulary::UtteranceCapture>("the utterance capture");
constexpr Seam kStudyNotes = seam<notes::StudyNotes>("the study notes");
constexpr Seam kNoteIndexer = seam<search::NoteIndexer>("the note indexer");
constexpr Seam kNoteMaintenance = seam<media::NoteMaintenance>("the note maintenance");
constexpr Seam kVectorStores = seam<search::vector_db::VectorStores>("the vector stores' cache");
constexpr Seam kMemoryStore = seam<search::MemoryState>("the memory store");
constexpr Seam kEmbedding = seam<search::TextEmbedding>("the text embeddings");
constexpr Seam kPickedFiles = seam<shell::PickedFilesState>("the picked files");
// Shell's row comes near the end, but progress and jobs, both earlier, need this state. They can
// count on it once the installs are done, not while their own install hooks run.
constexpr Seam kReminders = seam<shell::RemindersState>("the reminders loop");
constexpr Seam kSkillsState = seam<skills::SkillsState>("the skills library");
constexpr Seam kConnectors = seam<mcp::McpState>("the connectors");
constexpr Seam kStreamCancels = seam<llm::StreamCancelRegistry>("the stream cancel flags");
constexpr Seam kMediaSession = seam<shell::MediaSessionState>("the media session");
// Unlike kSpawner, this optional seam is in no provides list. Shell names it among its needs and
// must work when nothing has registered it.
constexpr Seam kNotifyNetwork = optional_seam<shell::NotifyNetwork>(
    "the notification channels' addresses and trust (only tests register their own)");
constexpr Seam kChatServices = seam<agent::ChatServices>("the chat services");
constexpr Seam kLoopTools = seam<agent::LoopTools>("the scheduled jobs' agent tools");
constexpr Seam kPermissions = seam<agent::PermissionStore>("the agent's tool permissions");
constexpr Seam kShellSandbox = seam<agent::ShellSandbox>("the shell tool's sandbox");

// Each list is an array with static storage, so the rows can refer to it for the whole run. C++
// has no zero-length arrays, so an area with nothing to list has no array and its row leaves the
// field out. A list takes effect only when a row names it. Here upkeep, the first row, needs a
// state that vocabulary's install registers five rows later.
constexpr Seam kUpkeepNeeds[] = {kCardMediaLaunch};
// An entry here is a promise that the area's install hook registers that type. Each row with a
// provides list also has an install hook, and a new seam has to be added to both.
constexpr Seam kLlmProvides[] = {kLlmState, kModelsFolder, kStreamCancels};
// The credential store is a platform service registered before the first install, so llm depends
// on no other area and its install may use all it needs.
constexpr Seam kLlmNeeds[] = {kCredentialStore};
constexpr Seam kVocabularyProvides[] = {kItemLanguage,  kItemCards,  kCardMediaLaunch,
                                        kVoiceActivity, kRecognizer, kAnalysisWake};
// Seven of these nine come from later rows: speech, tts, voice, notes, card_content, study and
// search. Only the models folder, from llm, and the audio input are there when vocabulary
// installs, so the rest must be fetched later.
constexpr Seam kVocabularyNeeds[] = {kSttState,          kModelsFolder,    kVocabularySpeech,
                                     kUtteranceCapture,  kStudyNotes,      kSpawner,
                                     kDeckSentenceCards, kNoteMaintenance, kAudioInput};
constexpr Seam kCardContentProvides[] = {kSpawner};
// Card_content and vocabulary need each other: kAnalysisWake comes from vocabulary and kSpawner
// goes back to it. Swapping the two rows would not remove the cycle, only move the early need to
// the other area.
constexpr Seam kCardContentNeeds[] = {kCredentialStore,  kLlmState,     kModelsFolder,
                                      kVocabularySpeech, kAnalysisWake, kEspeakData};
constexpr Seam kLexiconProvides[] = {kCueChanges};
constexpr Seam kLexiconNeeds[] = {kAnalysisWake, kCloudState};
// Media has no provides list and no install hook; it only uses what others register. Its needs
// reach shell, vocabulary, notes, search and subtitles, besides the platform's dialogs and opener.
constexpr Seam kMediaNeeds[] = {kDialogs,   kOpener,    kPickedFiles,     kItemLanguage,
                                kItemNotes, kItemCards, kNoteMaintenance, kItemSpeakers};
constexpr Seam kSubtitlesProvides[] = {kItemSpeakers};
constexpr Seam kSubtitlesNeeds[] = {kItemLanguage, kCueChanges, kSpeakerMetrics};
constexpr Seam kSpeechProvides[] = {kSttState, kCloudJobTiming};
// Speech needs kItemLanguage from vocabulary, and vocabulary needs kSttState from speech, another
// two-way link. kCueChanges is shared with subtitles, so both areas use the hooks that lexicon
// registers.
constexpr Seam kSpeechNeeds[] = {kAudioInput, kTaskbar,      kDialogs,   kItemLanguage,
                                 kCueChanges, kModelsFolder, kCloudState};
constexpr Seam kPracticeNeeds[] = {kAudioInput,     kPickedFiles,  kSttState,
                                   kVoiceChatState, kModelsFolder, kCloudState};
// Language_metrics lists no needs. It exists in the seams only to serve subtitles, whose row is
// earlier, when speakers are merged.
constexpr Seam kLanguageMetricsProvides[] = {kSpeakerMetrics};
constexpr Seam kProsodyNeeds[] = {kCloudJobTiming, kCloudState};
constexpr Seam kTtsProvides[] = {kVocabularySpeech, kStudySpeech, kEspeakData};
// Tts needs kVoiceChatState from voice, and voice needs kEspeakData from tts. Whichever row comes
// first, one of them must wait until after the installs to fetch its state.
constexpr Seam kTtsNeeds[] = {kAudioOutput, kVoiceChatState, kModelsFolder, kCloudState};
constexpr Seam kVoiceProvides[] = {kVoiceChatState, kUtteranceCapture};
constexpr Seam kVoiceNeeds[] = {kAudioInput,   kAudioOutput, kCredentialStore, kSttState,
                                kModelsFolder, kEspeakData,  kCloudState};
constexpr Seam kStudyProvides[] = {kDeckSentenceCards};
constexpr Seam kStudyNeeds[] = {kStudySpeech};
constexpr Seam kProgressProvides[] = {kDueCards};
constexpr Seam kProgressNeeds[] = {kReminders};
constexpr Seam kNotesProvides[] = {kItemNotes, kStudyNotes};
constexpr Seam kNotesNeeds[] = {kNoteMaintenance, kNoteIndexer};
// Search owns the memory store, the embeddings and the vector stores that the memory area works
// with, although memory has a row of its own. It needs no seam itself, so the notes, memory,
// vocabulary, media, agent and jobs areas can lean on it without a cycle.
constexpr Seam kSearchProvides[] = {kVectorStores, kNoteIndexer, kNoteMaintenance, kMemoryStore,
                                    kEmbedding};
constexpr Seam kMemoryNeeds[] = {kCredentialStore, kModelsFolder, kVectorStores, kMemoryStore,
                                 kEmbedding};
constexpr Seam kSkillsProvides[] = {kSkillsState};
constexpr Seam kSkillsNeeds[] = {kCredentialStore, kModelsFolder};
// The skills row is before plugins, but mcp, which provides kConnectors, is after it. The plugins
// install hook may therefore use the skills library but not yet the connectors.
constexpr Seam kPluginsNeeds[] = {kSkillsState, kConnectors};
constexpr Seam kAgentProvides[] = {kChatServices, kPermissions, kShellSandbox};
// Agent and jobs depend on each other: agent takes kLoopTools from jobs, and jobs takes
// kPermissions and kShellSandbox from agent. Agent installs first, so kLoopTools is the one that
// must be fetched late.
constexpr Seam kAgentNeeds[] = {kCredentialStore, kLlmState,  kModelsFolder, kStreamCancels,
                                kMemoryStore,     kEmbedding, kSkillsState,  kConnectors,
                                kMediaSession,    kLoopTools};
constexpr Seam kMcpProvides[] = {kConnectors};
constexpr Seam kMcpNeeds[] = {kCredentialStore};
// Shell stops before jobs at exit, because its row is later and stopping goes in reverse. Jobs
// needs kReminders and kMediaSession, so its last runs must cope with shell having stopped
// already.
constexpr Seam kShellProvides[] = {kPickedFiles, kReminders, kMediaSession};
constexpr Seam kShellNeeds[] = {kCredentialStore, kNotifier, kAutostart,    kKeepAwake,
                                kMediaControls,   kDueCards, kNotifyNetwork};
constexpr Seam kCloudProvides[] = {kCloudState};
constexpr Seam kCloudNeeds[] = {kCredentialStore};
// Jobs comes after mcp in the table, so at exit jobs::stop runs before mcp::stop. Moving the row
// above mcp would stop the connectors while scheduled runs could still be using them.
constexpr Seam kJobsProvides[] = {kLoopTools};
// The scheduled runs' agent turn reaches what the agent's tools do.
constexpr Seam kJobsNeeds[] = {kReminders,       kAnalysisWake, kModelsFolder, kCredentialStore,
                               kNoteMaintenance, kMemoryStore,  kEmbedding,    kSkillsState,
                               kConnectors,      kMediaSession, kPermissions,  kShellSandbox};

// The order is the setup's: the start-up upkeep's threads go first among the background work,
// the automatic backup before the media session and the reminders loop. At exit the cloud's
// queued use goes out first, the upkeep's retention loop ends last. The seams an entry needs are
// checked once every area is installed, so an area may need what a later one provides.
constexpr Area kAreas[] = {
    {.name = "upkeep", .start = start_upkeep, .stop = stop_upkeep, .needs = kUpkeepNeeds},
    {.name = "database", .register_commands = commands::register_database_commands},
    {.name = "logs", .register_commands = commands::register_log_commands},
    {.name = "settings", .register_commands = commands::register_settings_commands},
    {.name = "llm",
     .register_commands = commands::register_llm_commands,
     .install = llm::install,
     .stop = llm::stop,
     .provides = kLlmProvides,
     .needs = kLlmNeeds},
    {.name = "vocabulary",
     .register_commands = commands::register_vocabulary_commands,
     .install = vocabulary::install,
     .provides = kVocabularyProvides,
     .needs = kVocabularyNeeds},
    {.name = "card_content",
     .register_commands = commands::register_card_content_commands,
     .install = card_content::install,
     .start = card_content::start,
     .stop = card_content::stop,
     .provides = kCardContentProvides,
     .needs = kCardContentNeeds},
    {.name = "lexicon",
     .register_commands = commands::register_lexicon_commands,
     .install = lexicon::install,
     .start = lexicon::start,
     .provides = kLexiconProvides,
     .needs = kLexiconNeeds},
    {.name = "media",
     .register_commands = commands::register_media_commands,
     .start = media::start,
     .stop = media::stop,
     .needs = kMediaNeeds},
    {.name = "subtitles",
     .register_commands = commands::register_subtitles_commands,
     .install = subtitles::install,
     .provides = kSubtitlesProvides,
     .needs = kSubtitlesNeeds},
    {.name = "speech",
     .register_commands = commands::register_speech_commands,
     .install = speech::install,
     .start = speech::start,
     .provides = kSpeechProvides,
     .needs = kSpeechNeeds},
    {.name = "practice",
     .register_commands = commands::register_practice_commands,
     .install = practice::install,
     .stop = practice::stop,
     .needs = kPracticeNeeds},
    {.name = "language_metrics",
     .register_commands = commands::register_language_metrics_commands,
     .install = language_metrics::install,
     .stop = language_metrics::stop,
     .provides = kLanguageMetricsProvides},
    {.name = "prosody",
     .register_commands = commands::register_prosody_commands,
     .install = prosody::install,
     .needs = kProsodyNeeds},
    {.name = "tts",
     .register_commands = commands::register_tts_commands,
     .install = tts::install,
     .provides = kTtsProvides,
     .needs = kTtsNeeds},
    {.name = "voice",
     .register_commands = commands::register_voice_commands,
     .install = voice::install,
     .stop = voice::stop,
     .provides = kVoiceProvides,
     .needs = kVoiceNeeds},
    {.name = "srs", .register_commands = commands::register_srs_commands},
    {.name = "study",
     .register_commands = commands::register_study_commands,
     .install = study::install,
     .provides = kStudyProvides,
     .needs = kStudyNeeds},
    {.name = "progress",
     .register_commands = commands::register_progress_commands,
     .install = progress::install,
     .start = progress::start,
     .provides = kProgressProvides,
     .needs = kProgressNeeds},
    {.name = "notes",
     .register_commands = commands::register_notes_commands,
     .install = notes::install,
     .provides = kNotesProvides,
     .needs = kNotesNeeds},
    {.name = "search",
     .register_commands = commands::register_search_commands,
     .install = search::install,
     .start = search::start,
     .provides = kSearchProvides},
    {.name = "memory",
     .register_commands = commands::register_memory_commands,
     .install = memory::install,
     .needs = kMemoryNeeds},
    {.name = "skills",
     .register_commands = commands::register_skills_commands,
     .install = skills::install,
     .provides = kSkillsProvides,
     .needs = kSkillsNeeds},
    {.name = "agent",
     .register_commands = commands::register_agent_commands,
     .install = agent::install,
     .provides = kAgentProvides,
     .needs = kAgentNeeds},
    {.name = "plugins",
     .register_commands = commands::register_plugins_commands,
     .install = plugins::install,
     .needs = kPluginsNeeds},
    {.name = "mcp",
     .register_commands = commands::register_mcp_commands,
     .install = mcp::install,
     .start = mcp::start,
     .stop = mcp::stop,
     .provides = kMcpProvides,
     .needs = kMcpNeeds},
    {.name = "jobs",
     .register_commands = commands::register_jobs_commands,
     .install = jobs::install,
     .start = jobs::start,
     .stop = jobs::stop,
     .provides = kJobsProvides,
     .needs = kJobsNeeds},
    {.name = "backup",
     .register_commands = commands::register_backup_commands,
     .start = backup::start},
    {.name = "shell",
     .register_commands = commands::register_shell_commands,
     .install = shell::install,
     .start = shell::start,
     .stop = shell::stop,
     .provides = kShellProvides,
     .needs = kShellNeeds},
    {.name = "cloud",
     .register_commands = commands::register_account_commands,
     .install = cloud::install,
     .stop = cloud::stop,
     .provides = kCloudProvides,
     .needs = kCloudNeeds},
};

}  // namespace

// The view stays valid for the whole run because the table is static. Many rows leave out hooks or
// lists, and those fields take their defaults: database, logs, settings and srs carry only
// commands. Callers must check a hook before calling it. The rows use designated initialisers,
// which C++ requires in the order the fields are declared in Area.
std::span<const Area> areas() { return kAreas; }

// Uses the setup's own table, so a new row's commands are registered with no second list to keep.
// Upkeep is the one row without a register_commands hook, which register_area_commands has to
// allow for.
void register_all_commands(CommandRegistry& r) { register_area_commands(areas(), r); }

}  // namespace vellumora::host
