#pragma once
// Text embeddings: short texts become 384 32-bit floats of unit length, from a local
// sentence-embedding model run by ONNX Runtime (multilingual-e5-small when its downloaded files
// are in the models folder, else bge-small-en-v1.5 from the installed resources). Queries and
// stored passages get the model's own prefixes. These are the program's only ways to embed text.
//
// The work sits behind the Embedder interface, so that callers can be tested with an embedder of
// their own; the program's embedder is the OnnxEmbedder of the search area's TextEmbedding state.
// Embedding blocks: run it on the runtime's blocking pool, as embed_text and embed_texts do.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora {
class Runtime;
}

namespace vellumora::search {

inline constexpr std::size_t kEmbeddingDim = 384;
// The downloaded multilingual model's folder inside the models folder.
inline constexpr const char* kMultilingualFolder = "embeddings-multilingual-e5-small";

struct EmbeddingModelSpec {
    std::string_view name;
    std::string_view query_prefix;
    std::string_view passage_prefix;
    // The squared-distance cut-off of the hybrid query for this model's hits.
    float max_distance = 1.0f;
};

[[nodiscard]] const EmbeddingModelSpec& multilingual_e5_small_spec();
[[nodiscard]] const EmbeddingModelSpec& bge_small_en_spec();

using Embedding = std::vector<float>;

class Embedder {
  public:
    virtual ~Embedder() = default;
    // The model in use: the one loaded, or before any loaded, the one the next batch will load.
    [[nodiscard]] virtual const EmbeddingModelSpec& spec() = 0;
    // One vector per text, in order, or the first error (no partial list). Blocking.
    [[nodiscard]] virtual Result<std::vector<Embedding>> embed_batch(
        std::span<const std::string> texts, bool is_query) = 0;
};

// Where the model files are looked for.
struct EmbeddingFolders {
    // The installed model (bge-small-en-v1.5); none when the program has no installed one.
    std::optional<std::filesystem::path> model_dir;
    // The downloaded models; its "embeddings-multilingual-e5-small" holds the multilingual one.
    std::filesystem::path models_dir;
};

// The embedder of the model files. The model and tokenizer are loaded at the first non-empty
// batch and kept, and with them the choice of model. Until a load succeeded the choice is made
// again at each call, so a model downloaded while the program runs is used at its next batch (a
// failed load leaves nothing behind). One batch at a time runs the model; concurrent callers
// wait.
class OnnxEmbedder final : public Embedder {
  public:
    explicit OnnxEmbedder(std::function<EmbeddingFolders()> folders);
    ~OnnxEmbedder() override;
    const EmbeddingModelSpec& spec() override;
    Result<std::vector<Embedding>> embed_batch(std::span<const std::string> texts,
                                               bool is_query) override;

  private:
    struct Loaded;
    struct Choice {
        const EmbeddingModelSpec* spec = nullptr;
        std::optional<std::filesystem::path> folder;  // the downloaded model's folder
    };
    // The model the folders offer now: the multilingual one when both its files are there.
    Choice choice();
    Result<std::shared_ptr<Loaded>> load();

    std::function<EmbeddingFolders()> folders;
    std::mutex load_lock;
    std::shared_ptr<Loaded> loaded;
    // Set once, with `loaded`; read without the lock once set.
    std::atomic<const EmbeddingModelSpec*> loaded_spec{nullptr};
};

// The program's embedder over fixed folders; each call makes a new one, which loads its model at
// its own first batch (the search area's install makes the one registered as TextEmbedding).
[[nodiscard]] std::shared_ptr<Embedder> default_embedder(EmbeddingFolders folders);

// The registered state through which the areas reach the embedder.
struct TextEmbedding {
    std::shared_ptr<Embedder> embedder;
};

// Mean pooling of `rows` token vectors of `dim` values over the tokens whose mask is not 0,
// then L2 normalisation (a vector of zeros stays zero).
[[nodiscard]] Embedding pool_and_normalize(std::span<const float> values, std::size_t rows,
                                           std::size_t dim, std::span<const std::int64_t> mask);

// One search query (query prefix) or a list of stored passages (passage prefix), on the
// runtime's blocking pool, waited for. A failure of the blocking task itself is "embed task join:
// {}".
[[nodiscard]] Result<Embedding> embed_text(Runtime& runtime, std::shared_ptr<Embedder> embedder,
                                           std::string text);
[[nodiscard]] Result<std::vector<Embedding>> embed_texts(Runtime& runtime,
                                                         std::shared_ptr<Embedder> embedder,
                                                         std::vector<std::string> texts);

}  // namespace vellumora::search
