#pragma once
// The learner's progress over both card kinds: the combined study queue (today's due cards, its
// counts, the deck list) and the progress pages (dashboard, streak, watching time, progression and
// badges).

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_progress_commands(CommandRegistry& r);

}  // namespace vellumora::commands
