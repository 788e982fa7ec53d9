#include "commands/shell.hpp"

#include <string>
#include <vector>

#include "main/opened_files.hpp"

namespace vellumora::commands {
namespace {

// The files the program was opened with since the last call; the list is empty afterwards.
std::vector<std::string> take_opened_files(OpenedFilesState& state) {
    return drain_opened_files(state);
}

}  // namespace

void register_shell_commands(CommandRegistry& r) {
    r.add_sync("take_opened_files", {"state"}, take_opened_files);
}

}  // namespace vellumora::commands
