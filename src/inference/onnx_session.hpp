#pragma once
// The narrow interface through which the rest of the program runs neural models: a session made
// from a model file or from model bytes, the names, element types and shapes of its inputs and
// outputs, and one call that runs it with named 32-bit float and 64-bit integer tensors.
//
// The real sessions come from ONNX Runtime (inference/onnx_runtime.hpp); tests give their own
// implementation of OnnxSession to script what a model answers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::inference {

class OnnxRuntime;

// The element types the program exchanges with models; anything else a model declares or
// answers is Other, and its values are not read.
enum class ElementType { Float32, Int64, Other };

// One input or output as the model declares it. A dimension the model leaves open is -1.
struct TensorInfo {
    std::string name;
    ElementType type = ElementType::Other;
    std::vector<std::int64_t> shape;
};

// An input for one run: a name, a shape and values the caller keeps alive for the run. The
// values must fill the shape exactly (the product of its dimensions).
struct TensorView {
    std::string_view name;
    ElementType type = ElementType::Float32;
    std::span<const std::int64_t> shape;
    const void* data = nullptr;
    std::size_t count = 0;

    [[nodiscard]] static TensorView f32(std::string_view name, std::span<const std::int64_t> shape,
                                        std::span<const float> values) {
        return {name, ElementType::Float32, shape, values.data(), values.size()};
    }
    [[nodiscard]] static TensorView i64(std::string_view name, std::span<const std::int64_t> shape,
                                        std::span<const std::int64_t> values) {
        return {name, ElementType::Int64, shape, values.data(), values.size()};
    }
};

// An output of one run, copied out of the runtime: its type, shape and, for the two types read,
// its values in row-major order (f32 for Float32, i64 for Int64; both empty for Other).
struct OutputTensor {
    ElementType type = ElementType::Other;
    std::vector<std::int64_t> shape;
    std::vector<float> f32;
    std::vector<std::int64_t> i64;
};

// A loaded model. One caller at a time: a session is owned by whoever loaded it and is not
// shared between threads.
class OnnxSession {
  public:
    virtual ~OnnxSession() = default;

    [[nodiscard]] virtual const std::vector<TensorInfo>& inputs() const = 0;
    [[nodiscard]] virtual const std::vector<TensorInfo>& outputs() const = 0;

    // Runs the model once with `inputs` and fills `results` with the outputs named in
    // `output_names`, in that order (the vector is resized; its buffers are reused between runs).
    // Fails with the runtime's own message (an unknown name, a wrong shape, a failing operator).
    [[nodiscard]] virtual Result<void> run(std::span<const TensorView> inputs,
                                           std::span<const std::string> output_names,
                                           std::vector<OutputTensor>& results) = 0;
};

// How sessions are made: the loaded runtime and the settings every session made through it gets.
// A thread count of 0 leaves the runtime's own default.
struct SessionBuilder {
    std::shared_ptr<OnnxRuntime> runtime;
    int intra_op_threads = 0;
    int inter_op_threads = 0;
};

// A builder on the program's runtime (local_inference()): fails with "Local inference is
// unavailable: {reason}" when the runtime could not be loaded or failed its self-check.
[[nodiscard]] Result<SessionBuilder> session_builder();

// A session of the model file at `path`. A path that does not exist fails before the runtime is
// asked, with "Model file not found: {path}"; otherwise the runtime's error when it cannot load
// the file, or "Failed to create ONNX session builder: {reason}" when the session settings cannot
// be made.
[[nodiscard]] Result<std::unique_ptr<OnnxSession>> onnx_session_from_file(
    const SessionBuilder& builder, const std::filesystem::path& path);
// A session of a model held in memory; errors as above.
[[nodiscard]] Result<std::unique_ptr<OnnxSession>> onnx_session_from_bytes(
    const SessionBuilder& builder, std::span<const std::byte> model);

}  // namespace vellumora::inference
