#pragma once
// A reader of transformer tokenizer definitions ("tokenizer.json") for what the sentence-
// embedding models use, applied exactly as the file defines it: added tokens, the normaliser
// (BertNormalizer, Precompiled character maps, Replace, Lowercase, Strip, StripAccents, Prepend,
// the four normal forms, Sequence), the pre-tokeniser (BertPreTokenizer, Metaspace, Whitespace,
// WhitespaceSplit, Split, Punctuation, Sequence), the model (WordPiece, Unigram), the
// post-processor (TemplateProcessing, BertProcessing, RobertaProcessing), then truncation and
// padding. A part of another kind fails the load with its name.
//
// A loaded tokenizer is immutable: encode may be called from any thread at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::search {

struct Encoding {
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> type_ids;
    std::vector<std::int64_t> attention_mask;
    std::vector<std::string> tokens;
};

class Tokenizer {
  public:
    // Reads a definition; the error names what is wrong ("unsupported normalizer type
    // 'Nmt'", "missing field `vocab`", the JSON reader's text).
    [[nodiscard]] static Result<Tokenizer> from_json(std::string_view text);
    // The file must be at most 64 MiB.
    [[nodiscard]] static Result<Tokenizer> from_file(const std::filesystem::path& file);

    // One sequence with the special tokens of the post-processor, truncated and padded as the
    // definition says.
    [[nodiscard]] Result<Encoding> encode(std::string_view text) const;

    Tokenizer(Tokenizer&&) noexcept;
    Tokenizer& operator=(Tokenizer&&) noexcept;
    ~Tokenizer();

    struct Impl;

  private:
    explicit Tokenizer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

}  // namespace vellumora::search
