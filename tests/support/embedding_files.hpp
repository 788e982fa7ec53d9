#pragma once
// What the embedding tests run on, since no published weights can be had here: tokenizer
// definitions in the published files' format (a WordPiece one like the English model's, a Unigram
// one with a precompiled character map like the multilingual model's), a small ONNX model with
// the three token inputs and one vector per token, and an embedder of hashed character trigrams
// that needs no model at all.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "search/text_embed.hpp"

namespace vellumora::testing {

// A base64 precompiled character map (double-array trie and replacement strings) replacing each
// key by its value.
[[nodiscard]] std::string precompiled_charsmap(
    const std::vector<std::pair<std::string, std::string>>& replacements);

// A BERT-style definition: lower-casing normaliser, BERT pre-tokeniser, WordPiece over
// [PAD]=0 [UNK]=1 [CLS]=2 [SEP]=3 [MASK]=4 and then `vocab` in order, "[CLS] $A [SEP]", the given
// truncation length; `padding_fixed` pads to that length.
[[nodiscard]] std::string wordpiece_tokenizer_json(const std::vector<std::string>& vocab,
                                                   std::size_t max_length = 512,
                                                   std::optional<std::size_t> padding_fixed = {});
// A SentencePiece-style definition: the character map, runs of spaces collapsed, Metaspace with
// a prefix, Unigram over <s>=0 <pad>=1 </s>=2 <unk>=3 and then `pieces` with their scores,
// "<s> $A </s>".
[[nodiscard]] std::string unigram_tokenizer_json(
    const std::vector<std::pair<std::string, double>>& pieces,
    const std::vector<std::pair<std::string, std::string>>& charsmap = {});

// The weights of the generated embedding model: row `token` of the table, `width` values.
[[nodiscard]] std::vector<float> embedding_row(std::int64_t token, std::size_t width);
// A model whose output "last_hidden_state" [1, n, width] is the table row of each input id; it
// also takes attention_mask and token_type_ids. `vocab` rows.
[[nodiscard]] std::string token_embedding_model(std::size_t vocab, std::size_t width = 384);
// Writes model.onnx and tokenizer.json into `folder` (made when missing).
void write_model_folder(const std::filesystem::path& folder, const std::string& model,
                        const std::string& tokenizer_json);

// An embedder of hashed character trigrams of the prefixed text: 384 values, unit length, the
// same text always giving the same vector and similar texts near vectors. It can be told to
// fail, to give a wrong number of vectors, or to take its time.
class HashedEmbedder final : public search::Embedder {
  public:
    explicit HashedEmbedder(const search::EmbeddingModelSpec& spec = search::bge_small_en_spec())
        : model(&spec) {}
    const search::EmbeddingModelSpec& spec() override { return *model; }
    Result<std::vector<search::Embedding>> embed_batch(std::span<const std::string> texts,
                                                       bool is_query) override;

    static search::Embedding vector_of(std::string_view text);

    std::optional<std::string> failure;  // every batch fails with this text
    bool drop_last = false;              // answers one vector too few
    std::chrono::milliseconds delay{0};  // per batch
    std::atomic<int> batches{0};
    std::atomic<int> texts_seen{0};

  private:
    const search::EmbeddingModelSpec* model;
};

}  // namespace vellumora::testing
