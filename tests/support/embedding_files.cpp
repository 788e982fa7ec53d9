/*
 * Builds tokenizer definitions, a small ONNX graph and repeatable vectors from a few literals, so
 * that what an embedding test expects can be worked out by hand. unigram_tokenizer_json passes its
 * replacements through precompiled_charsmap, and token_embedding_model fills its table from
 * embedding_row, which a test can call for the expected row. write_model_folder then puts a model
 * and a tokenizer text side by side on disk. HashedEmbedder shares nothing with these: it hashes
 * the text directly and reads no folder.
 */
#include "support/embedding_files.hpp"

#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/unicode.hpp"
#include "inference/onnx_model.hpp"

namespace vellumora::testing {

using nlohmann::ordered_json;

// Joins the replacements into one pool of NUL-ended strings, builds a byte trie whose values are
// offsets into that pool, then packs the trie into a double array. The blob is the trie's byte
// count, its units and the pool, in base64.
std::string precompiled_charsmap(
    const std::vector<std::pair<std::string, std::string>>& replacements) {
    std::string normalized;
    std::map<std::string, std::uint32_t> values;
    for (const auto& [key, value] : replacements) {
        // Taken before the append: "a" to "xy" and "b" to "z" give offsets 0 and 3. A repeated key
        // keeps the later offset, and its earlier text stays in the pool unreferenced.
        values[key] = static_cast<std::uint32_t>(normalized.size());
        normalized += value;
        normalized += '\0';
    }
    struct Node {
        std::map<std::uint8_t, std::size_t> kids;
        std::optional<std::uint32_t> value;
    };
    // Node 0 is the root. Nodes refer to each other by index because push_back may move them.
    std::vector<Node> nodes(1);
    for (const auto& [key, off] : values) {
        std::size_t n = 0;
        for (unsigned char c : key) {
            auto it = nodes[n].kids.find(c);
            if (it == nodes[n].kids.end()) {
                nodes.push_back({});
                nodes[n].kids[c] = nodes.size() - 1;
                n = nodes.size() - 1;
            } else {
                n = it->second;
            }
        }
        nodes[n].value = off;
    }
    // A double array: a node at `pos` with offset o has its children at (pos ^ o) ^ label and its
    // value at pos ^ o; value units carry the top bit.
    const std::size_t size = 1 << 14;
    std::vector<std::uint32_t> units(size, 0);
    std::vector<bool> used(size, false);
    used[0] = true;
    std::function<void(std::size_t, std::size_t)> place = [&](std::size_t n, std::size_t pos) {
        const Node& node = nodes[n];
        // Only the root of an empty map stops here, as each other node lies on the way to a key;
        // the units then stay all zero.
        if (node.kids.empty() && !node.value) return;
        for (std::size_t base = 1; base < size; ++base) {
            // The value sits at base itself, so base must be free only for a node that ends a key.
            if (node.value && used[base]) continue;
            bool free = true;
            for (const auto& [c, kid] : node.kids) {
                const std::size_t at = base ^ c;
                if (at >= size || at == 0 || used[at]) free = false;
            }
            if (!free) continue;
            const std::size_t offset = pos ^ base;
            // Or-ing keeps the label the parent stored in the low byte. For the single key "a"
            // (0x61) with value 0, the root takes base 1 and its unit becomes 1 << 10; the child
            // lands at 1 ^ 0x61 = 0x60, takes base 1 too, and so has offset 0x61 and its value in
            // unit 1.
            units[pos] |= static_cast<std::uint32_t>(offset) << 10;
            if (node.value) {
                units[pos] |= 1u << 8;
                used[base] = true;
                units[base] = *node.value | (1u << 31);
            }
            // The units of all children are claimed before any child is placed; otherwise a
            // grandchild could take a sibling's unit.
            for (const auto& [c, kid] : node.kids) {
                used[base ^ c] = true;
                units[base ^ c] = c;
            }
            for (const auto& [c, kid] : node.kids) place(kid, base ^ c);
            return;
        }
    };
    place(0, 0);
    std::string blob;
    const std::uint32_t trie_bytes = static_cast<std::uint32_t>(size * 4);
    // Low byte first, whatever the host's byte order: 65536 becomes 00 00 01 00. The units below
    // are written the same way.
    for (int b = 0; b < 4; ++b) blob += static_cast<char>((trie_bytes >> (8 * b)) & 0xFF);
    for (std::uint32_t u : units) {
        for (int b = 0; b < 4; ++b) blob += static_cast<char>((u >> (8 * b)) & 0xFF);
    }
    blob += normalized;
    return base64_encode(blob);
}

namespace {

ordered_json special(std::int64_t id, const char* content, bool lstrip = false) {
    return ordered_json{{"id", id},         {"content", content}, {"single_word", false},
                        {"lstrip", lstrip}, {"rstrip", false},    {"normalized", false},
                        {"special", true}};
}

// nlohmann makes an object of a braced list only if each element is a pair that starts with a
// string. The extra braces therefore give three one-key objects, and "single" becomes an array of
// them.
ordered_json template_of(const char* open, std::int64_t open_id, const char* close,
                         std::int64_t close_id) {
    return ordered_json{{"type", "TemplateProcessing"},
                        {"single",
                         {{{"SpecialToken", {{"id", open}, {"type_id", 0}}}},
                          {{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                          {{"SpecialToken", {{"id", close}, {"type_id", 0}}}}}},
                        {"pair", ordered_json::array()},
                        {"special_tokens",
                         {{open, {{"id", open}, {"ids", {open_id}}, {"tokens", {open}}}},
                          {close, {{"id", close}, {"ids", {close_id}}, {"tokens", {close}}}}}}};
}

}  // namespace

std::string wordpiece_tokenizer_json(const std::vector<std::string>& vocab, std::size_t max_length,
                                     std::optional<std::size_t> padding_fixed) {
    ordered_json words = ordered_json::object();
    const char* specials[] = {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"};
    for (std::int64_t i = 0; i < 5; ++i) words[specials[i]] = i;
    // Ids continue after the five specials, so vocab[0] is 5. A repeated word keeps its first
    // place in the object but takes the last id.
    for (std::size_t i = 0; i < vocab.size(); ++i)
        words[vocab[i]] = static_cast<std::int64_t>(i + 5);
    ordered_json padding = nullptr;
    if (padding_fixed) {
        padding = {{"strategy", {{"Fixed", *padding_fixed}}},
                   {"direction", "Right"},
                   {"pad_to_multiple_of", nullptr},
                   {"pad_id", 0},
                   {"pad_type_id", 0},
                   {"pad_token", "[PAD]"}};
    }
    ordered_json doc = {
        {"version", "1.0"},
        {"truncation",
         {{"direction", "Right"},
          {"max_length", max_length},
          {"strategy", "LongestFirst"},
          {"stride", 0}}},
        {"padding", padding},
        {"added_tokens",
         {special(0, "[PAD]"), special(1, "[UNK]"), special(2, "[CLS]"), special(3, "[SEP]"),
          special(4, "[MASK]")}},
        {"normalizer",
         {{"type", "BertNormalizer"},
          {"clean_text", true},
          {"handle_chinese_chars", true},
          {"strip_accents", nullptr},
          {"lowercase", true}}},
        {"pre_tokenizer", {{"type", "BertPreTokenizer"}}},
        {"post_processor", template_of("[CLS]", 2, "[SEP]", 3)},
        {"decoder", {{"type", "WordPiece"}, {"prefix", "##"}, {"cleanup", true}}},
        {"model",
         {{"type", "WordPiece"},
          {"unk_token", "[UNK]"},
          {"continuing_subword_prefix", "##"},
          {"max_input_chars_per_word", 100},
          {"vocab", words}}},
    };
    return doc.dump();
}

std::string unigram_tokenizer_json(
    const std::vector<std::pair<std::string, double>>& pieces,
    const std::vector<std::pair<std::string, std::string>>& charsmap) {
    ordered_json vocab = ordered_json::array();
    // A piece's id is its index in this array, so these four must stay in step with the ids given
    // to special(), template_of() and unk_id below.
    vocab.push_back({"<s>", 0.0});
    vocab.push_back({"<pad>", 0.0});
    vocab.push_back({"</s>", 0.0});
    vocab.push_back({"<unk>", 0.0});
    for (const auto& [piece, score] : pieces) vocab.push_back({piece, score});
    ordered_json doc = {
        {"version", "1.0"},
        {"truncation", nullptr},
        {"padding", nullptr},
        {"added_tokens",
         {special(0, "<s>"), special(1, "<pad>"), special(2, "</s>"), special(3, "<unk>"),
          special(static_cast<std::int64_t>(vocab.size()), "<mask>", true)}},
        {"normalizer",
         {{"type", "Sequence"},
          {"normalizers",
           {{{"type", "Precompiled"}, {"precompiled_charsmap", precompiled_charsmap(charsmap)}},
            {{"type", "Replace"}, {"pattern", {{"Regex", " {2,}"}}}, {"content", " "}}}}}},
        {"pre_tokenizer",
         {{"type", "Metaspace"},
          {"replacement", "\xE2\x96\x81"},
          {"prepend_scheme", "always"},
          {"split", true}}},
        {"post_processor", template_of("<s>", 0, "</s>", 2)},
        {"decoder", {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}}},
        {"model", {{"type", "Unigram"}, {"unk_id", 3}, {"vocab", vocab}, {"byte_fallback", false}}},
    };
    return doc.dump();
}

std::vector<float> embedding_row(std::int64_t token, std::size_t width) {
    std::vector<float> row(width);
    for (std::size_t d = 0; d < width; ++d) {
        const auto i = static_cast<std::int64_t>(d);
        // For a token of zero or more the first term runs from -8 to 8 and repeats every 17
        // tokens; the quarter steps keep such rows apart. Token 2 at d = 1 gives 85 % 17 - 8 +
        // 0.75 = -7.25.
        row[d] = static_cast<float>(((token * 37 + i * 11) % 17) - 8) +
                 0.25f * static_cast<float>(token + 1);
    }
    return row;
}

// The output is by_token plus two terms that are always zero, so the type and mask inputs are
// consumed by the graph without changing the result. Positions with mask 0 also keep their table
// row.
std::string token_embedding_model(std::size_t vocab, std::size_t width) {
    using namespace inference::onnx_model;
    using inference::ElementType;
    Graph g;
    g.name = "embedder";
    const std::vector<Dim> tokens = {Dim{1, ""}, Dim{0, "n"}};
    g.inputs.push_back(Value{"input_ids", ElementType::Int64, tokens});
    g.inputs.push_back(Value{"attention_mask", ElementType::Int64, tokens});
    g.inputs.push_back(Value{"token_type_ids", ElementType::Int64, tokens});
    const auto w = static_cast<std::int64_t>(width);
    g.outputs.push_back(
        Value{"last_hidden_state", ElementType::Float32, {Dim{1, ""}, Dim{0, "n"}, Dim{w, ""}}});
    std::vector<float> table;
    for (std::size_t t = 0; t < vocab; ++t) {
        auto row = embedding_row(static_cast<std::int64_t>(t), width);
        table.insert(table.end(), row.begin(), row.end());
    }
    // Row-major: the row of token t starts at t * width, which is what Gather on axis 0 picks.
    g.initializers.push_back(Initializer{
        "table", ElementType::Float32, {static_cast<std::int64_t>(vocab), w}, table, {}});
    // Two rows of zeros, for type ids 0 and 1.
    g.initializers.push_back(Initializer{
        "types", ElementType::Float32, {2, w}, std::vector<float>(2 * width, 0.0f), {}});
    g.initializers.push_back(Initializer{"zero", ElementType::Float32, {1}, {0.0f}, {}});
    g.initializers.push_back(Initializer{"axes", ElementType::Int64, {1}, {}, {2}});
    g.nodes.push_back(
        Node{"Gather", {"table", "input_ids"}, {"by_token"}, {Attribute{"axis", std::int64_t{0}}}});
    g.nodes.push_back(Node{
        "Gather", {"types", "token_type_ids"}, {"by_type"}, {Attribute{"axis", std::int64_t{0}}}});
    g.nodes.push_back(Node{"Add", {"by_token", "by_type"}, {"summed"}, {}});
    // ONNX numbers float as 1; Mul needs both operands of one type, and "zero" is float.
    g.nodes.push_back(
        Node{"Cast", {"attention_mask"}, {"mask_f"}, {Attribute{"to", std::int64_t{1}}}});
    // Turns [1, n] into [1, n, 1] so that the mask broadcasts over the width. Axes given as an
    // input is the form ONNX has from operator set 13 on.
    g.nodes.push_back(Node{"Unsqueeze", {"mask_f", "axes"}, {"mask_3d"}, {}});
    g.nodes.push_back(Node{"Mul", {"mask_3d", "zero"}, {"mask_zero"}, {}});
    g.nodes.push_back(Node{"Add", {"summed", "mask_zero"}, {"last_hidden_state"}, {}});
    return write_model(g, 13);
}

void write_model_folder(const std::filesystem::path& folder, const std::string& model,
                        const std::string& tokenizer_json) {
    std::filesystem::create_directories(folder);
    // Binary mode keeps the bytes as they are on Windows. Each temporary stream closes at the end
    // of its statement, so both files are flushed on return.
    std::ofstream(folder / "model.onnx", std::ios::binary) << model;
    std::ofstream(folder / "tokenizer.json", std::ios::binary) << tokenizer_json;
}

search::Embedding HashedEmbedder::vector_of(std::string_view text) {
    search::Embedding v(search::kEmbeddingDim, 0.0f);
    const std::u32string cps = utf8_to_u32(to_lower_unicode(text));
    const std::u32string padded = U"  " + cps + U"  ";
    // The padding gives a text of c code points c + 2 trigrams, so even an empty text has two (all
    // spaces) and a non-zero vector.
    for (std::size_t i = 0; i + 3 <= padded.size(); ++i) {
        std::uint64_t h = 1469598103934665603ull;
        for (std::size_t k = 0; k < 3; ++k) {
            h ^= padded[i + k];
            h *= 1099511628211ull;
        }
        // The remainder picks the slot and bit 32 the sign, so trigrams sharing a slot may cancel
        // out.
        v[h % search::kEmbeddingDim] += (h >> 32) & 1 ? 1.0f : -1.0f;
    }
    double squares = 0;
    for (float x : v) squares += static_cast<double>(x) * x;
    // If everything cancelled, the zero vector is returned as it is rather than divided by zero.
    if (squares > 0) {
        const auto norm = static_cast<float>(std::sqrt(squares));
        for (float& x : v) x /= norm;
    }
    return v;
}

Result<std::vector<search::Embedding>> HashedEmbedder::embed_batch(
    std::span<const std::string> texts, bool is_query) {
    // Counted before the failure check, so failed batches show up too. The counters are atomic but
    // the settings are plain fields: set those before other threads embed.
    ++batches;
    texts_seen += static_cast<int>(texts.size());
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    if (failure) return fail(*failure);
    std::vector<search::Embedding> out;
    for (const auto& t : texts) {
        // To get the same vector from vector_of, a test must put the prefix in front itself.
        out.push_back(
            vector_of(std::string(is_query ? model->query_prefix : model->passage_prefix) + t));
    }
    if (drop_last && !out.empty()) out.pop_back();
    return out;
}

}  // namespace vellumora::testing
