/*
 * Finds outside programs in two ways: espeak-ng by starting candidates until one runs, other
 * commands by looking at files along a search path without starting anything. The search path
 * functions share one splitter that keeps empty pieces, and each drops the entries it does not
 * want. No state is kept, so every call looks again.
 */
#include "core/programs.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace vellumora {

std::optional<std::string> find_espeak_ng() {
    if (auto dir = executable_dir()) {
        std::error_code ec;
        const auto beside = *dir / "espeak-ng";
        if (std::filesystem::exists(beside, ec)) return beside.string();
    }
    for (const char* candidate :
         {"/opt/homebrew/bin/espeak-ng", "/usr/local/bin/espeak-ng", "espeak-ng"}) {
        SpawnOptions opts;
        opts.stdout_mode = StreamMode::Pipe;
        opts.stderr_mode = StreamMode::Pipe;
        // Both output streams are pipes and are drained before the wait; a child blocked on a full
        // pipe would otherwise never end, and this call sets no time limit.
        auto child = spawn_process(candidate, {"--version"}, opts);
        if (!child) continue;
        (void)child->read_output_all();
        if (child->wait()) return std::string(candidate);
    }
    return std::nullopt;
}

namespace {

// The pieces of a search path between its ":" separators, empty ones included.
std::vector<std::string_view> path_pieces(std::string_view path_text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path_text.find(':', start);
        if (end == std::string_view::npos) {
            out.push_back(path_text.substr(start));
            return out;
        }
        out.push_back(path_text.substr(start, end - start));
        start = end + 1;
    }
}

bool is_executable_file(const std::filesystem::path& p) {
    std::error_code ec;
    const auto st = std::filesystem::status(p, ec);
    if (ec || st.type() != std::filesystem::file_type::regular) return false;
    using std::filesystem::perms;
    // One execute bit for anyone is enough; whether this user may run the file is not tested.
    return (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
           perms::none;
}

}  // namespace

std::string merge_path_entries(std::string_view path_text) {
    std::vector<std::string> kept;
    for (const auto piece : path_pieces(path_text)) {
        // Trimming comes before the test for "/", so " /bin:bin:/bin:/usr/bin" becomes
        // "/bin:/usr/bin".
        std::string entry = trim_unicode(piece);
        // An entry that is empty or relative ("." or "bin") names the current folder or one
        // below it: a bare command must never be found in whatever folder the program runs in.
        if (entry.starts_with('/') && std::find(kept.begin(), kept.end(), entry) == kept.end()) {
            kept.push_back(std::move(entry));
        }
    }
    std::string out;
    for (const auto& entry : kept) {
        if (!out.empty()) out += ':';
        out += entry;
    }
    return out;
}

std::optional<std::filesystem::path> find_in_path(std::string_view name,
                                                  std::string_view path_text) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        const std::filesystem::path p(name);
        if (p.is_absolute() && is_executable_file(p)) return p;
        return std::nullopt;
    }
    for (const auto entry : path_pieces(path_text)) {
        // Entries are not trimmed here, so " /bin" counts as relative; merge_path_entries is what
        // removes such white space.
        if (!entry.starts_with('/')) continue;
        auto candidate = std::filesystem::path(entry) / name;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace vellumora
