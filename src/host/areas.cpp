#include "host/areas.hpp"

#include "agent/area.hpp"
#include "backup/area.hpp"
#include "cloud/area.hpp"
#include "commands/account.hpp"
#include "commands/agent.hpp"
#include "commands/backup.hpp"
#include "commands/database.hpp"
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
#include "commands/prosody.hpp"
#include "commands/search.hpp"
#include "commands/settings.hpp"
#include "commands/shell.hpp"
#include "commands/skills.hpp"
#include "commands/speech.hpp"
#include "commands/study.hpp"
#include "commands/subtitles.hpp"
#include "commands/tts.hpp"
#include "commands/vocabulary.hpp"
#include "commands/voice.hpp"
#include "host/setup.hpp"
#include "host/startup_maintenance.hpp"
#include "language_metrics/area.hpp"
#include "lexicon/area.hpp"
#include "llm/area.hpp"
#include "mcp/area.hpp"
#include "media/area.hpp"
#include "memory/area.hpp"
#include "plugins/area.hpp"
#include "practice/area.hpp"
#include "prosody/area.hpp"
#include "search/area.hpp"
#include "shell/area.hpp"
#include "skills/area.hpp"
#include "speech/area.hpp"
#include "study/area.hpp"
#include "tts/area.hpp"
#include "vocabulary/analysis_worker.hpp"
#include "vocabulary/area.hpp"
#include "voice/area.hpp"

namespace vellumora::host {
namespace {

// The order is the setup's: the start-up upkeep's threads go first among the background work,
// the automatic backup before the media session and the reminders loop. At exit the cloud's
// queued use goes out first, the upkeep's retention loop ends last.
//
// name, commands, install, start, stop
constexpr Area kAreas[] = {
    {"upkeep", nullptr, nullptr, start_upkeep, stop_upkeep},
    {"database", commands::register_database_commands},
    {"logs", commands::register_log_commands},
    {"settings", commands::register_settings_commands},
    {"llm", commands::register_llm_commands, llm::install, nullptr, llm::stop},
    {"vocabulary", commands::register_vocabulary_commands, vocabulary::install, vocabulary::start,
     vocabulary::stop_analysis_worker},
    {"lexicon", commands::register_lexicon_commands, lexicon::install, lexicon::start},
    {"media", commands::register_media_commands, nullptr, media::start, media::stop},
    {"subtitles", commands::register_subtitles_commands},
    {"speech", commands::register_speech_commands, speech::install, speech::start},
    {"practice", commands::register_practice_commands, practice::install, nullptr, practice::stop},
    {"language_metrics", commands::register_language_metrics_commands, language_metrics::install,
     nullptr, language_metrics::stop},
    {"prosody", commands::register_prosody_commands, prosody::install},
    {"tts", commands::register_tts_commands, tts::install},
    {"voice", commands::register_voice_commands, voice::install, nullptr, voice::stop},
    {"study", commands::register_study_commands, nullptr, study::start},
    {"notes", commands::register_notes_commands},
    {"search", commands::register_search_commands, search::install, search::start},
    {"memory", commands::register_memory_commands, memory::install},
    {"skills", commands::register_skills_commands, skills::install},
    {"agent", commands::register_agent_commands, agent::install},
    {"plugins", commands::register_plugins_commands, plugins::install},
    {"mcp", commands::register_mcp_commands, mcp::install, mcp::start, mcp::stop},
    {"backup", commands::register_backup_commands, nullptr, backup::start},
    {"shell", commands::register_shell_commands, shell::install, shell::start, shell::stop},
    {"cloud", commands::register_account_commands, nullptr, nullptr, cloud::stop},
};

}  // namespace

std::span<const Area> areas() { return kAreas; }

void register_all_commands(CommandRegistry& r) { register_area_commands(areas(), r); }

}  // namespace vellumora::host
