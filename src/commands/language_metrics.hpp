#pragma once
// The language commands: tracked speakers, the sources of the analysis, the measuring batch and
// the reads of per-source rows, period rows and trends.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_language_metrics_commands(CommandRegistry& r);

}  // namespace vellumora::commands
