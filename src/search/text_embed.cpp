/*
 * Turns texts into unit-length vectors. On the first non-empty batch load() picks a folder and
 * opens the session and tokenizer; embed_batch then prefixes and tokenizes each text, runs it
 * through the session by itself and pools the token rows. load() works under load_lock and
 * publishes the chosen spec through an atomic, so embed_batch must call load() before it asks
 * spec() for the prefixes. The session and its reused output buffers have a lock of their own,
 * run_lock, held for a whole batch. embed_text and embed_texts move this work to the blocking
 * pool.
 */
#include "search/text_embed.hpp"

#include <cmath>

#include <fmt/format.h>

#include "app/blocking.hpp"
#include "app/runtime.hpp"
#include "core/logging.hpp"
#include "inference/onnx_session.hpp"
#include "search/tokenizer.hpp"

namespace vellumora::search {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogTarget = "vellumora_lib::text_embed";

// A context error with its cause attached ("context: cause"), also logged: the cause tells a
// missing model file ("Model file not found: {path}") from a damaged one.
Error context_error(std::string_view context, const Error& cause) {
    logging::warn(kLogTarget, "{}: {}", context, cause.text());
    return Error::wrap(context, cause);
}

// The error_code overload does not throw: a missing path and a failed lookup both come out as
// false.
bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

const EmbeddingModelSpec& multilingual_e5_small_spec() {
    // A function-local static, so its address stays valid: Choice and loaded_spec keep plain
    // pointers to it.
    static const EmbeddingModelSpec spec{"multilingual-e5-small", "query: ", "passage: ", 0.5f};
    return spec;
}

const EmbeddingModelSpec& bge_small_en_spec() {
    static const EmbeddingModelSpec spec{
        "bge-small-en-v1.5", "Represent this sentence for searching relevant passages: ", "", 1.0f};
    return spec;
}

struct OnnxEmbedder::Loaded {
    Loaded(Tokenizer t, std::unique_ptr<inference::OnnxSession> s, std::string o)
        : tokenizer(std::move(t)), session(std::move(s)), output(std::move(o)) {}
    Tokenizer tokenizer;
    std::unique_ptr<inference::OnnxSession> session;
    std::string output;
    std::mutex run_lock;
    // Handed to each run of the session, so a result must be used up before the next run; pooling
    // copies what it needs while run_lock is held.
    std::vector<inference::OutputTensor> results;
};

OnnxEmbedder::OnnxEmbedder(std::function<EmbeddingFolders()> f) : folders(std::move(f)) {}
OnnxEmbedder::~OnnxEmbedder() = default;

OnnxEmbedder::Choice OnnxEmbedder::choice() {
    const fs::path candidate = folders().models_dir / kMultilingualFolder;
    // Both files are required: with model.onnx in place but tokenizer.json still absent, the
    // choice stays with the English model.
    if (regular_file(candidate / "model.onnx") && regular_file(candidate / "tokenizer.json")) {
        return {&multilingual_e5_small_spec(), candidate};
    }
    return {&bge_small_en_spec(), std::nullopt};
}

const EmbeddingModelSpec& OnnxEmbedder::spec() {
    // Pairs with the release store in load(). Until that store has happened each call looks at the
    // disk again through choice().
    if (const EmbeddingModelSpec* s = loaded_spec.load(std::memory_order_acquire)) return *s;
    return *choice().spec;
}

Result<std::shared_ptr<OnnxEmbedder::Loaded>> OnnxEmbedder::load() {
    // Held for the whole load, so of two first batches arriving together one loads and the other
    // then finds `loaded` set.
    std::scoped_lock guard(load_lock);
    if (loaded) return loaded;
    const Choice picked = choice();
    std::optional<fs::path> folder = picked.folder;
    // The English choice carries no folder, so the installed one is asked for here; having none is
    // an error.
    if (!folder) folder = folders().model_dir;
    if (!folder) return fail("no folder of the installed embedding model was given");

    auto builder = inference::session_builder();
    if (!builder)
        return fail(context_error("Failed to create ONNX session builder", builder.error()));
    auto session = inference::onnx_session_from_file(*builder, *folder / "model.onnx");
    if (!session)
        return fail(context_error("Failed to load embedding model.onnx", session.error()));
    auto tokenizer = Tokenizer::from_file(*folder / "tokenizer.json");
    if (!tokenizer) return fail("Failed to load tokenizer.json: " + tokenizer.error().text());
    if ((*session)->outputs().empty()) return fail("embedding model has no outputs");
    // The first output is taken by position, whatever its name; embed_batch checks its type and
    // size after each run.
    std::string output = (*session)->outputs().front().name;
    auto l =
        std::make_shared<Loaded>(std::move(*tokenizer), std::move(*session), std::move(output));
    // Set after the last step that can fail, so an earlier return leaves both members unset and
    // the next batch starts afresh.
    loaded = l;
    loaded_spec.store(picked.spec, std::memory_order_release);
    return l;
}

Embedding pool_and_normalize(std::span<const float> values, std::size_t rows, std::size_t dim,
                             std::span<const std::int64_t> mask) {
    // `values` must hold rows * dim floats, row after row. Rows {1,2}, {3,4}, {9,9} with mask
    // 1,1,0 sum to {4,6}, average to {2,3} and, divided by sqrt(13), become about {0.555, 0.832}.
    Embedding v(dim, 0.0f);
    std::size_t counted = 0;
    for (std::size_t r = 0; r < rows && r < mask.size(); ++r) {
        if (mask[r] == 0) continue;
        ++counted;
        for (std::size_t d = 0; d < dim; ++d) v[d] += values[r * dim + d];
    }
    // With no row counted the division would be by zero; the vector stays all zeros and skips the
    // normalisation below too.
    if (counted > 0) {
        for (float& x : v) x /= static_cast<float>(counted);
    }
    double squares = 0;
    for (float x : v) squares += static_cast<double>(x) * x;
    if (squares > 0) {
        const auto norm = static_cast<float>(std::sqrt(squares));
        for (float& x : v) x /= norm;
    }
    return v;
}

Result<std::vector<Embedding>> OnnxEmbedder::embed_batch(std::span<const std::string> texts,
                                                         bool is_query) {
    std::vector<Embedding> out;
    if (texts.empty()) return out;
    auto model = TRY(load());
    // After a successful load() this is the spec of the loaded model, so the prefixes fit it even
    // if the folders offer another model by now.
    const EmbeddingModelSpec& s = spec();
    std::scoped_lock guard(model->run_lock);
    out.reserve(texts.size());
    for (const auto& text : texts) {
        const std::string prefixed =
            std::string(is_query ? s.query_prefix : s.passage_prefix) + text;
        auto enc = model->tokenizer.encode(prefixed);
        if (!enc) return fail("tokenize failed: " + enc.error().text());
        const std::size_t n = enc->ids.size();
        // A batch dimension of 1: texts of different lengths need no padding to match one another.
        const std::int64_t shape[2] = {1, static_cast<std::int64_t>(n)};
        const inference::TensorView inputs[3] = {
            inference::TensorView::i64("input_ids", shape, enc->ids),
            inference::TensorView::i64("attention_mask", shape, enc->attention_mask),
            inference::TensorView::i64("token_type_ids", shape, enc->type_ids),
        };
        const std::string names[1] = {model->output};
        TRY(model->session->run(inputs, names, model->results));
        const auto& result = model->results.at(0);
        if (result.type != inference::ElementType::Float32) {
            return fail(context_error("extract last_hidden_state",
                                      Error("the output is not a tensor of 32-bit floats")));
        }
        // Pooling indexes n rows of kEmbeddingDim without checking, so the size must fit exactly:
        // 12 tokens need 12 * 384 = 4608 floats.
        if (result.f32.size() != n * kEmbeddingDim) {
            return fail(fmt::format("unexpected output len {} (seq={}, dim={})", result.f32.size(),
                                    n, kEmbeddingDim));
        }
        out.push_back(pool_and_normalize(result.f32, n, kEmbeddingDim, enc->attention_mask));
    }
    return out;
}

std::shared_ptr<Embedder> default_embedder(EmbeddingFolders folders) {
    return std::make_shared<OnnxEmbedder>([folders = std::move(folders)] { return folders; });
}

// The name failures of the blocking work start with.
constexpr std::string_view kEmbedTask = "embed task join";

Result<Embedding> embed_text(Runtime& runtime, std::shared_ptr<Embedder> embedder,
                             std::string text) {
    return wait_on_blocking_pool(
        runtime, kEmbedTask,
        [embedder = std::move(embedder), text = std::move(text)]() -> Result<Embedding> {
            const std::string one[1] = {text};
            auto v = TRY(embedder->embed_batch(one, true));
            if (v.empty()) return fail("empty embedding result");
            return std::move(v.front());
        });
}

Result<std::vector<Embedding>> embed_texts(Runtime& runtime, std::shared_ptr<Embedder> embedder,
                                           std::vector<std::string> texts) {
    return wait_on_blocking_pool(runtime, kEmbedTask,
                                 [embedder = std::move(embedder), texts = std::move(texts)] {
                                     return embedder->embed_batch(texts, false);
                                 });
}

}  // namespace vellumora::search
