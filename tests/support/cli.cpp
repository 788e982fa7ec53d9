/*
 * Starts the built vellumora-cli with both outputs piped and turns its end, or a failure to start,
 * into a CliRun.
 */
#include "support/cli.hpp"

#include "core/process.hpp"
#include "support/model_files.hpp"

namespace vellumora::testing {

CliRun run_cli(const std::vector<std::string>& args, std::vector<std::string> env) {
    auto child = spawn_process((build_tree() / "vellumora-cli").string(), args,
                               {.stdout_mode = StreamMode::Pipe,
                                .stderr_mode = StreamMode::Pipe,
                                .extra_env = std::move(env)});
    if (!child) return {-1, "", child.error().text()};
    // Read before waiting: a child blocked on a full pipe would never exit.
    auto output = child->read_output_all();
    auto status = child->wait();
    return {status ? *status : -1, output.out, output.err};
}

}  // namespace vellumora::testing
