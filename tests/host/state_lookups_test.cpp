// The places in src/ that look a state up with try_get, which answers null for a missing one.
// Setup guarantees every seam the areas table requires, so code that needs one reads it with the
// aborting get; try_get stays only where a missing state is a case of its own: a stop (which runs
// also after a setup that never got there), a seam declared optional, a state only tests
// register, and the registry's own plumbing. A new try_get fails here until it is listed with
// its reason.

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vellumora {
namespace {

namespace fs = std::filesystem;

// "file: state" -> why that look-up may find nothing.
const std::map<std::string, std::string> kKept = {
    {"src/app/state_registry.hpp: T", "the registry's own: shared() aborts on null"},
    {"src/app/frame.hpp: S", "the frame answers a command's missing state as an error"},
    {"src/card_content/analysis_worker.cpp: AnalysisWorkerThread", "stop path"},
    {"src/card_content/analysis_worker.cpp: vocabulary::AnalysisWake", "stop path"},
    {"src/cloud/area.cpp: CloudState", "stop path"},
    {"src/cloud/oauth_loopback.cpp: OauthListeners", "stop path"},
    {"src/host/startup_maintenance.cpp: ChatRetentionLoop", "stop path"},
    {"src/jobs/area.cpp: JobsState", "stop path"},
    {"src/language_metrics/area.cpp: BatchControl", "stop path"},
    {"src/llm/area.cpp: LlmState", "stop path"},
    {"src/mcp/area.cpp: ConnectorUpkeep", "stop path"},
    {"src/mcp/area.cpp: McpState", "stop path"},
    {"src/media/area.cpp: AppState", "stop path"},
    {"src/practice/area.cpp: PronRecorderState", "stop path"},
    {"src/practice/area.cpp: InstantShadowState", "stop path"},
    {"src/shell/area.cpp: RemindersState", "stop path"},
    {"src/shell/area.cpp: MediaSessionState", "stop path"},
    {"src/voice/session.cpp: VoiceChatState", "stop path"},
    {"src/voice/session.cpp: VoiceSessionRunner", "stop path"},
    {"src/commands/card_content.cpp: voc::CardSentenceSpawner",
     "declared optional: registered only where background work runs"},
    {"src/commands/vocabulary.cpp: voc::CardSentenceSpawner",
     "declared optional: registered only where background work runs"},
    {"src/commands/search.cpp: search::SearchIndexUpkeep",
     "no entry declares it: a host without it searches without folding the changes in"},
    {"src/commands/prosody.cpp: prosody::ShadowReferences",
     "no entry declares it: a host without it measures the speaker's audio on every take"},
    {"src/shell/notify.cpp: NotifyNetwork",
     "declared optional: only tests register it (the channels' fakes)"},
    {"src/plugins/area.cpp: mcp::McpState",
     "plug-ins install before the connectors, which then load the mended store themselves"},
    {"src/speech/recording_folder.cpp: platform::Dialogs",
     "answers the registry's text as the dialog task's error instead of aborting"},
};

TEST(StateLookups, EveryTryGetInTheSourcesIsListedWithItsReason) {
    const fs::path src = fs::path(VELLUMORA_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        std::ifstream in(entry.path());
        const std::string name = "src/" + entry.path().lexically_relative(src).generic_string();
        std::string line;
        while (std::getline(in, line)) {
            constexpr std::string_view kCall = "try_get<";
            for (auto at = line.find(kCall); at != std::string::npos; at = line.find(kCall, at)) {
                at += kCall.size();
                const auto close = line.find('>', at);
                if (close == std::string::npos) break;
                found.insert(name + ": " + line.substr(at, close - at));
            }
        }
    }
    for (const auto& site : found) {
        EXPECT_TRUE(kKept.contains(site))
            << site << ": read a required seam with get (app.state<T>()), or list the site here "
            << "with why a missing state is a case of its own";
    }
    for (const auto& [site, why] : kKept) {
        EXPECT_TRUE(found.contains(site)) << site << " is listed but no longer in the sources";
    }
}

}  // namespace
}  // namespace vellumora
