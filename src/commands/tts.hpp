#pragma once
// The speech-synthesis commands: the voice preview, the engine report, the chosen local voice
// and the card speech settings.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_tts_commands(CommandRegistry& r);

}  // namespace vellumora::commands
