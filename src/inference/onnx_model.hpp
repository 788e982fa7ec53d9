#pragma once
// A writer of small ONNX models: one graph of nodes over float and integer tensors, encoded as the
// ONNX model's protocol-buffer bytes. It serves the runtime's self-check, which needs a model
// held in memory, and lets tests and benchmarks build models where no weights can be had.
//
// Pure functions; any thread.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "inference/onnx_session.hpp"

namespace vellumora::inference::onnx_model {

// A dimension: a fixed size, or a named size left open (param set, value ignored).
struct Dim {
    std::int64_t value = 0;
    std::string param;
};

struct Value {
    std::string name;
    ElementType type = ElementType::Float32;  // Float32 or Int64
    std::vector<Dim> shape;
};

struct Attribute {
    std::string name;
    std::variant<std::int64_t, std::vector<std::int64_t>, float> value;
};

struct Node {
    std::string op_type;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<Attribute> attributes;
};

// A constant tensor of the graph; f32 is used for Float32, i64 for Int64.
struct Initializer {
    std::string name;
    ElementType type = ElementType::Float32;
    std::vector<std::int64_t> dims;
    std::vector<float> f32;
    std::vector<std::int64_t> i64;
};

struct Graph {
    std::string name = "graph";
    std::vector<Node> nodes;
    std::vector<Initializer> initializers;
    std::vector<Value> inputs;
    std::vector<Value> outputs;
};

// The model's bytes: IR version 8, the default operator set at `opset`.
[[nodiscard]] std::string write_model(const Graph& graph, std::int64_t opset = 17);

}  // namespace vellumora::inference::onnx_model
