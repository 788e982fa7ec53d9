#include "core/programs.hpp"

#include <filesystem>
#include <system_error>

#include "core/paths.hpp"
#include "core/process.hpp"

namespace vellumora {

std::optional<std::string> find_espeak_ng() {
    if (auto dir = executable_dir()) {
        std::error_code ec;
        const auto beside = *dir / "espeak-ng";
        if (std::filesystem::exists(beside, ec)) return beside.string();
    }
    for (const char* candidate : {"/opt/homebrew/bin/espeak-ng", "/usr/local/bin/espeak-ng",
                                  "espeak-ng"}) {
        SpawnOptions opts;
        opts.stdout_mode = StreamMode::Pipe;
        opts.stderr_mode = StreamMode::Pipe;
        auto child = spawn_process(candidate, {"--version"}, opts);
        if (!child) continue;
        (void)child->read_output_all();
        if (child->wait()) return std::string(candidate);
    }
    return std::nullopt;
}

}  // namespace vellumora
