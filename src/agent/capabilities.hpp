#pragma once
// The capabilities a scheduled agent job can be granted, which decide the tools its unattended
// runs may use, and their text form: a compact JSON array of names (["web_search","notify"]).
// Only the first nine can be granted; the others can be written but never read back.
//
// Pure; safe from any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::agent {

enum class Capability {
    WebSearch,
    WebFetch,
    WebCrawl,
    ReadLibrary,
    ReadLearnerData,
    UseSkill,
    WriteArtifact,
    WriteStudyData,
    Notify,
    // Never granted.
    Shell,
    WriteFile,
    WriteSkill,
    DeleteUserData,
};

// "web_search", "web_fetch", "web_crawl", "read_library", "read_learner_data", "use_skill",
// "write_artifact", "write_study_data", "notify", "shell", "write_file", "write_skill",
// "delete_user_data".
[[nodiscard]] std::string_view capability_name(Capability c);
// The grantable capability of exactly this name (case counts); none for any other name,
// including the four that are never granted.
[[nodiscard]] std::optional<Capability> grantable_capability(std::string_view name);

// The text as a JSON array of strings (white space around it allowed), each string mapped to its
// grantable capability in order, repetitions kept, every other string dropped. Anything that is
// not such an array (not JSON, an element that is not a string, text after it) gives [].
[[nodiscard]] std::vector<Capability> parse_capabilities(std::string_view text);
// "[" + the names in order separated by "," + "]".
[[nodiscard]] std::string encode_capabilities(std::span<const Capability> capabilities);

// The tools a capability grants a scheduled run: web_search, web_fetch and web_crawl their
// namesakes; read_library "search_library" and "list_videos"; read_learner_data "learner_stats"
// and "due_review_counts"; use_skill "use_skill"; write_artifact "save_artifact";
// write_study_data "create_vocab_cards" and "create_study_note"; the others none.
[[nodiscard]] std::span<const std::string_view> granted_tools(Capability c);
// True when one of `capabilities` grants `tool`.
[[nodiscard]] bool grants_tool(std::span<const Capability> capabilities, std::string_view tool);

}  // namespace vellumora::agent
