#include "commands/subtitles.hpp"

#include "app/app.hpp"
#include "subtitles/generation.hpp"

namespace vellumora::commands {
namespace {

// Sets the flag of the generation runs going, if any; never fails and does not wait for them.
void cancel_generation(App& app) { app.cancels().cancel(subtitles::kGenerationWork); }

}  // namespace

void register_subtitles_commands(CommandRegistry& r) {
    r.add_sync("cancel_generation", {"app"}, cancel_generation);
}

}  // namespace vellumora::commands
