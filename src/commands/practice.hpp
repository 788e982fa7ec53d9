#pragma once
// The voice-profile commands: the stored profile's summary, enrolment from a file or a recorded
// clip, and deleting the profile.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_practice_commands(CommandRegistry& r);

}  // namespace vellumora::commands
