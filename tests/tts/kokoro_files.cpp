/*
 * Builds tiny ONNX models in memory and writes voice packs with recognisable values, so that tests
 * can run real inference without the real voice files. Both models take their inputs, their output
 * and the "flat" shape from add_inputs, add their own nodes, and are turned into file bytes by
 * write_model. Nodes are linked by tensor name alone, so a name has to match exactly where it is
 * produced and where it is used.
 */
#include "tts/kokoro_files.hpp"

#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "inference/onnx_model.hpp"

namespace vellumora::tts::testing {

using namespace inference::onnx_model;
using inference::ElementType;

namespace {

// The fixed seed repeats the values from run to run, but the standard leaves the distribution's
// algorithm to the library, so tests should rely on sizes and bounds, not on exact samples.
std::vector<float> random_values(std::size_t n, unsigned seed, float scale) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(n);
    for (auto& x : v) x = d(gen);
    return v;
}

void add_inputs(Graph& g) {
    g.inputs.push_back(Value{"input_ids", ElementType::Int64, {Dim{1, ""}, Dim{0, "n"}}});
    g.inputs.push_back(Value{"style", ElementType::Float32, {Dim{1, ""}, Dim{256, ""}}});
    g.inputs.push_back(Value{"speed", ElementType::Float32, {Dim{1, ""}}});
    g.outputs.push_back(Value{"waveform", ElementType::Float32, {Dim{0, "samples"}}});
    // A target shape of -1 makes Reshape work out the length itself, giving one flat row for any
    // number of tokens.
    g.initializers.push_back(Initializer{"flat", ElementType::Int64, {1}, {}, {-1}});
}

}  // namespace

std::string small_voice_model() {
    Graph g;
    g.name = "voice";
    add_inputs(g);
    // Gather looks ids up in this table, so they must stay below 178.
    g.initializers.push_back(Initializer{"table", ElementType::Float32, {178, 256}, random_values(178 * 256, 1, 0.1f), {}});
    g.initializers.push_back(Initializer{"w", ElementType::Float32, {256, 300}, random_values(256 * 300, 2, 0.1f), {}});
    g.nodes.push_back(Node{"Gather", {"table", "input_ids"}, {"embedded"}, {}});
    // The [1, 256] style is broadcast over the [1, n, 256] embedding, so the same style row is
    // added to every token.
    g.nodes.push_back(Node{"Add", {"embedded", "style"}, {"styled"}, {}});
    g.nodes.push_back(Node{"MatMul", {"styled", "w"}, {"projected"}, {}});
    // Tanh keeps the values within -1 and 1, and speed multiplies only afterwards, so it scales
    // the samples and not their number.
    g.nodes.push_back(Node{"Tanh", {"projected"}, {"bounded"}, {}});
    g.nodes.push_back(Node{"Mul", {"bounded", "speed"}, {"scaled"}, {}});
    g.nodes.push_back(Node{"Reshape", {"scaled", "flat"}, {"waveform"}, {}});
    return write_model(g);
}

std::string style_echo_model() {
    Graph g;
    g.name = "echo";
    add_inputs(g);
    // Ids and speed are declared but feed no node; they are there so that the same synthesis call
    // can run this model.
    g.nodes.push_back(Node{"Reshape", {"style", "flat"}, {"waveform"}, {}});
    return write_model(g);
}

void write_voice_pack(const std::filesystem::path& path, std::uint64_t voices) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t v = 0; v < voices; ++v) {
        for (std::size_t row = 0; row < 510; ++row) {
            // Rows stay below 1000, so one number names both: 1509 is voice 1, row 509. Floats
            // hold these whole numbers exactly up to 2^24.
            const float value = static_cast<float>(v * 1000 + row);
            char b[4];
            std::memcpy(b, &value, 4);
            for (int i = 0; i < 256; ++i) out.write(b, 4);
        }
    }
}

}  // namespace vellumora::tts::testing
