#pragma once
// The agent's search_library tool over the memory index, and the skill tools' arms
// (save_skill, update_skill) over the skills library.
//
// Blocking: the search waits on the embedder (and on the language model when the query is
// translated); the skill arms wait on the automatic skill check. Safe from any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/tool_args.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "memory/search.hpp"

namespace vellumora::platform {
class CredentialStore;
}
namespace vellumora::llm {
struct ModelsFolder;
}
namespace vellumora::skills {
struct SkillsState;
}

namespace vellumora::agent {

inline constexpr std::size_t kLibraryHits = 8;

// The memory search with the whole library in view: (query, limit, source types) to hits, best
// first (the program's: memory::search_memory).
using MemorySearch = std::function<Result<std::vector<memory::MemoryHit>>(
    const std::string& query, std::size_t limit, const std::vector<std::string>& source_types)>;

// source_types as a string (trimmed; empty is none), an array (its strings, untrimmed), or
// anything else (none).
[[nodiscard]] std::optional<std::vector<std::string>> parse_source_types(
    const std::optional<SourceTypesArg>& value);
// The known types of `list` in order, repeats kept; all three when none is left.
[[nodiscard]] std::vector<std::string> allowed_source_types(
    const std::optional<std::vector<std::string>>& list);

// One hit per line, or "No results found in media library."; the search's failure as it is.
[[nodiscard]] Result<std::string> search_library_tool(const Json& arguments,
                                                      const MemorySearch& search);

// The skill tools' answers, the automatic check's notice appended after a change.
[[nodiscard]] Result<std::string> save_skill_tool(const Json& arguments,
                                                  const skills::SkillsState& state,
                                                  platform::CredentialStore& secrets,
                                                  const llm::ModelsFolder& models);
[[nodiscard]] Result<std::string> update_skill_tool(const Json& arguments,
                                                    const skills::SkillsState& state,
                                                    platform::CredentialStore& secrets,
                                                    const llm::ModelsFolder& models);

}  // namespace vellumora::agent
