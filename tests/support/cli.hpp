#pragma once
// Running the build tree's vellumora-cli from a test: its exit status and what it wrote. The
// child inherits the test's environment (its HOME and XDG folders).

#include <string>
#include <vector>

namespace vellumora::testing {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// vellumora-cli with `args` and the "NAME=value" entries of `env` added, waited for.
[[nodiscard]] CliRun run_cli(const std::vector<std::string>& args,
                             std::vector<std::string> env = {});

}  // namespace vellumora::testing
