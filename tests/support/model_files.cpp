/*
 * Locates the ONNX Runtime library and the Silero model from the test executable's place, and
 * builds speaker models in memory. Both paths start at build_tree(). embedding_model() embeds the
 * same embedding_weights() a test can read, so a test can compute the expected print itself.
 */
#include "support/model_files.hpp"

#include <cstdint>
#include <cstdlib>

#include "core/paths.hpp"
#include "inference/onnx_model.hpp"
#include "inference/onnx_runtime.hpp"

namespace vellumora::testing {

std::filesystem::path build_tree() {
    auto dir = executable_dir();
    return dir ? dir->parent_path() : std::filesystem::current_path();
}

std::filesystem::path test_ort_library() { return build_tree() / inference::kOrtLibraryName; }

std::filesystem::path test_silero_model() {
    return build_tree() / "test-models" / "silero_vad.onnx";
}

void use_test_ort_library() { ::setenv(inference::kOrtLibraryEnv, test_ort_library().c_str(), 1); }

const std::vector<float>& embedding_weights() {
    static const std::vector<float> weights = [] {
        std::vector<float> w(80 * 192);
        std::uint32_t state = 12345;
        for (auto& v : w) {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence repeats exactly on each run.
            // From 12345 the first step gives 87628868, whose upper 16 bits are 1337, and the next
            // line makes that 0.337. The cast to int there lets the subtraction go below zero,
            // keeping weights within -1 to 1.
            state = state * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<int>(state >> 16) % 2001 - 1000) / 1000.0f;
        }
        return w;
    }();
    return weights;
}

std::string embedding_model(bool time_first) {
    using namespace inference::onnx_model;
    using inference::ElementType;
    Graph g;
    g.name = "speaker";
    const std::string input = time_first ? "feats" : "x";
    if (time_first) {
        g.inputs.push_back(
            Value{input, ElementType::Float32, {Dim{1, ""}, Dim{0, "T"}, Dim{80, ""}}});
    } else {
        g.inputs.push_back(
            Value{input, ElementType::Float32, {Dim{1, ""}, Dim{80, ""}, Dim{0, "T"}}});
    }
    g.outputs.push_back(Value{"embs", ElementType::Float32, {Dim{1, ""}, Dim{192, ""}}});
    g.initializers.push_back(
        Initializer{"w", ElementType::Float32, {80, 192}, embedding_weights(), {}});
    const std::int64_t time_axis = time_first ? 1 : 2;
    // With keepdims 0 the time axis disappears, so both layouts reach MatMul as [1, 80] and leave
    // as [1, 192].
    g.nodes.push_back(Node{"ReduceMean",
                           {input},
                           {"mean"},
                           {Attribute{"axes", std::vector<std::int64_t>{time_axis}},
                            Attribute{"keepdims", std::int64_t{0}}}});
    g.nodes.push_back(Node{"MatMul", {"mean", "w"}, {"embs"}, {}});
    return write_model(g);
}

}  // namespace vellumora::testing
