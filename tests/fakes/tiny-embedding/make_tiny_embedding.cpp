// Writes a tiny text-embedding model for the end-to-end tests in the multilingual model's files:
// a tokenizer of the published kind over the letters and a model that gives each token a row of
// its table, so that indexing and searching run for real without the published weights. Usage:
// make-tiny-embedding <folder>.

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "support/embedding_files.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        std::vector<std::pair<std::string, double>> pieces = {
            {"\xE2\x96\x81passage:", -1.0}, {"\xE2\x96\x81query:", -1.0}, {"\xE2\x96\x81", -2.0}};
        for (char c = 'a'; c <= 'z'; ++c) pieces.emplace_back(std::string(1, c), -3.0);
        // The four special tokens come first.
        const std::size_t vocab = pieces.size() + 4;
        vellumora::testing::write_model_folder(argv[1],
                                               vellumora::testing::token_embedding_model(vocab),
                                               vellumora::testing::unigram_tokenizer_json(pieces));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
