#pragma once
// The language-model area's shared state objects, registered by the setup sequence. They hold
// nothing yet: the local model server and the model downloads bring their members with them.

#include <memory>

namespace vellumora::llm {

// The local model server and the providers' shared parts (no server is running at start).
struct LlmState {};

[[nodiscard]] inline std::shared_ptr<LlmState> new_llm_state() {
    return std::make_shared<LlmState>();
}

// The model downloads that are running (none at start).
struct ModelDownloadState {};

}  // namespace vellumora::llm
