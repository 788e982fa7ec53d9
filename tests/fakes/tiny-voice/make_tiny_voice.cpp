// Writes a tiny local voice model for the end-to-end tests: it has the real model's inputs and
// outputs and says anything as a short burst of noise. Usage: make-tiny-voice <model file>.

#include <cstdio>
#include <exception>
#include <fstream>

#include "tts/kokoro_files.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <model file>\n", argv[0]);
        return 2;
    }
    try {
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out << vellumora::tts::testing::small_voice_model();
        if (!out.flush()) {
            std::fprintf(stderr, "%s: could not be written\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
