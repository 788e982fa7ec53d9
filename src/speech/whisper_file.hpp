#pragma once
// A look at a whisper model file before the recogniser loads it. The loader trusts the counts
// in the file's header and sizes its buffers from them before it reads what they describe, so a
// damaged or crafted header could make it allocate gigabytes for a file of a few bytes. Here
// every count is held against the bytes the file has left, without allocating from it.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::speech {

// The refusal's text: the file cannot be the model it is named for.
inline constexpr std::string_view kDamagedWhisperModel =
    "the model file is damaged; delete it and download it again";

// Reads the header of the ggml whisper file at `path` (magic, hyper-parameters, mel filters,
// vocabulary, and the first tensor record) and fails with kDamagedWhisperModel when a
// count does not fit in what the file still holds: the filters' size, the vocabulary's size and
// each token's length, the first tensor's name and data, and the least the hyper-parameters'
// tensors take (their embeddings at four bytes a value, every other weight at half a byte). Fails
// with the system's text when the file cannot be read. Reads the file once, in small pieces.
[[nodiscard]] Result<void> check_whisper_file(const std::filesystem::path& path);

}  // namespace vellumora::speech
