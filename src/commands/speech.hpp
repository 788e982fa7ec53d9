#pragma once
// The speech-recognition commands: local and cloud subtitle generation, lines rebuilt from word
// timings, the whisper models, and push-to-talk dictation.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_speech_commands(CommandRegistry& r);

}  // namespace vellumora::commands
