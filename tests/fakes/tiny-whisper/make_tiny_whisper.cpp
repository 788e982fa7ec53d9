// Writes a tiny whisper model for the end-to-end tests: whatever the audio, it hears "hello"
// from 0 to 2 s. Usage: make-tiny-whisper <model file>.

#include <cstdio>
#include <exception>

#include "support/whisper_model.hpp"

int main(int argc, char** argv) {
    using namespace vellumora::testing;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <model file>\n", argv[0]);
        return 2;
    }
    try {
        write_tiny_whisper_model(argv[1], tiny_hello_model());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
