/*
 * Maps capabilities to names, to stored text and to the tools they allow. Names are looked up by
 * enum position, so the enum's order matters here, while the stored text holds names and not
 * numbers. grants_tool settles whether a tool may be used by walking granted_tools for the
 * capabilities held.
 */
#include "agent/capabilities.hpp"

#include <array>

#include "core/json.hpp"

namespace vellumora::agent {
namespace {

// Indexed by the enum's value, so the order must match Capability entry by entry; a new enumerator
// needs its name at the same position.
constexpr std::array<std::string_view, 13> kNames = {
    "web_search", "web_fetch",      "web_crawl",        "read_library", "read_learner_data",
    "use_skill",  "write_artifact", "write_study_data", "notify",       "shell",
    "write_file", "write_skill",    "delete_user_data"};
// Indexes 0 to 8, web_search to notify, can be granted; a capability that must not be granted has
// to stay at 9 or later, or stored text could grant it.
constexpr std::size_t kGrantable = 9;

}  // namespace

std::string_view capability_name(Capability c) { return kNames[static_cast<std::size_t>(c)]; }

std::optional<Capability> grantable_capability(std::string_view name) {
    for (std::size_t i = 0; i < kGrantable; ++i) {
        if (kNames[i] == name) return static_cast<Capability>(i);
    }
    return std::nullopt;
}

std::vector<Capability> parse_capabilities(std::string_view text) {
    auto parsed = parse_strict(text);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<Capability> out;
    for (const auto& e : *parsed) {
        // One element of the wrong type voids the whole list, while an unknown string is only
        // skipped: ["notify",1] gives nothing, ["notify","shell"] gives Notify.
        if (!e.is_string()) return {};
        if (auto c = grantable_capability(e.get_ref<const std::string&>())) out.push_back(*c);
    }
    return out;
}

std::string encode_capabilities(std::span<const Capability> capabilities) {
    std::string out = "[";
    for (std::size_t i = 0; i < capabilities.size(); ++i) {
        if (i > 0) out += ',';
        // No escaping is needed, since the names in kNames hold no quotes or backslashes.
        out += '"';
        out += capability_name(capabilities[i]);
        out += '"';
    }
    out += ']';
    return out;
}

std::span<const std::string_view> granted_tools(Capability c) {
    // Static, because the returned spans point into these arrays after the call ends.
    static constexpr std::string_view kWebSearch[] = {"web_search"};
    static constexpr std::string_view kWebFetch[] = {"web_fetch"};
    static constexpr std::string_view kWebCrawl[] = {"web_crawl"};
    static constexpr std::string_view kReadLibrary[] = {"search_library", "list_videos"};
    static constexpr std::string_view kLearnerData[] = {"learner_stats", "due_review_counts"};
    static constexpr std::string_view kUseSkill[] = {"use_skill"};
    static constexpr std::string_view kArtifact[] = {"save_artifact"};
    static constexpr std::string_view kStudyData[] = {"create_vocab_cards", "create_study_note"};
    switch (c) {
        case Capability::WebSearch:
            return kWebSearch;
        case Capability::WebFetch:
            return kWebFetch;
        case Capability::WebCrawl:
            return kWebCrawl;
        case Capability::ReadLibrary:
            return kReadLibrary;
        case Capability::ReadLearnerData:
            return kLearnerData;
        case Capability::UseSkill:
            return kUseSkill;
        case Capability::WriteArtifact:
            return kArtifact;
        case Capability::WriteStudyData:
            return kStudyData;
        // Notify lands here too: it can be granted but brings no tool.
        default:
            return {};
    }
}

bool grants_tool(std::span<const Capability> capabilities, std::string_view tool) {
    for (Capability c : capabilities) {
        for (std::string_view name : granted_tools(c)) {
            if (name == tool) return true;
        }
    }
    return false;
}

}  // namespace vellumora::agent
