/*
 * Encodes a graph as protocol-buffer bytes from the inside out. Each nested message is built in
 * its own Writer and then added to its parent as a length-delimited field, because the length has
 * to stand before the content. The field numbers are the ONNX schema's, so a changed number gives
 * no error here, only a model that reads back differently. Names, shapes and data go out as the
 * caller gave them, without checks.
 */
#include "inference/onnx_model.hpp"

#include <cstring>
#include <type_traits>

namespace vellumora::inference::onnx_model {
namespace {

// Protocol-buffer wire types.
constexpr std::uint32_t kVarint = 0;
constexpr std::uint32_t kLengthDelimited = 2;
constexpr std::uint32_t kFixed32 = 5;

// The ONNX data type numbers of the two element types written.
constexpr std::int64_t kOnnxFloat = 1;
constexpr std::int64_t kOnnxInt64 = 7;

// The ONNX attribute type numbers.
constexpr std::int64_t kAttrFloat = 1;
constexpr std::int64_t kAttrInt = 2;
constexpr std::int64_t kAttrInts = 7;

class Writer {
  public:
    // Seven bits go into each byte, lowest first, and the high bit says that more follow: 300
    // becomes AC 02. Zero still takes one byte.
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            out.push_back(static_cast<char>((v & 0x7F) | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<char>(v));
    }
    // The wire type sits in the low three bits: field 1 with length-delimited content is 0A, while
    // field 20 as a varint is 160 and takes two bytes, A0 01.
    void key(std::uint32_t field, std::uint32_t wire) { varint((field << 3) | wire); }
    void int_field(std::uint32_t field, std::int64_t v) {
        key(field, kVarint);
        // A negative value goes out as its 64-bit two's complement, so -1 takes ten bytes.
        varint(static_cast<std::uint64_t>(v));
    }
    void bytes_field(std::uint32_t field, const std::string& bytes) {
        key(field, kLengthDelimited);
        varint(bytes.size());
        out += bytes;
    }
    void float_field(std::uint32_t field, float v) {
        key(field, kFixed32);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        // Shifting puts the lowest byte first whatever the host's byte order: 1.0f is 3F800000 and
        // is written 00 00 80 3F.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    // One key and one length cover all the values: {3} in field 1 is 0A 01 03.
    void packed_ints(std::uint32_t field, const std::vector<std::int64_t>& values) {
        Writer inner;
        for (auto v : values) inner.varint(static_cast<std::uint64_t>(v));
        bytes_field(field, inner.out);
    }

    std::string out;
};

std::int64_t onnx_type(ElementType t) { return t == ElementType::Int64 ? kOnnxInt64 : kOnnxFloat; }

std::string little_endian_bytes(const void* data, std::size_t size) {
    // The machines this runs on are little-endian, as the format's raw data is.
    return std::string(static_cast<const char*>(data), size);
}

std::string value_info(const Value& v) {
    Writer shape;
    for (const auto& d : v.shape) {
        Writer dim;
        // An unnamed dimension of 0 is written as the fixed size 0, not as an open one.
        if (d.param.empty()) {
            dim.int_field(1, d.value);
        } else {
            dim.bytes_field(2, d.param);
        }
        shape.bytes_field(1, dim.out);
    }
    Writer tensor;
    tensor.int_field(1, onnx_type(v.type));
    tensor.bytes_field(2, shape.out);
    Writer type;
    type.bytes_field(1, tensor.out);
    Writer info;
    info.bytes_field(1, v.name);
    info.bytes_field(2, type.out);
    return info.out;
}

std::string initializer(const Initializer& init) {
    Writer t;
    // Without dims the field is left out, which makes the tensor a scalar.
    if (!init.dims.empty()) t.packed_ints(1, init.dims);
    t.int_field(2, onnx_type(init.type));
    t.bytes_field(8, init.name);
    // The type alone picks the vector that is read. Its length must equal the product of dims,
    // which the caller has to see to.
    if (init.type == ElementType::Int64) {
        t.bytes_field(9,
                      little_endian_bytes(init.i64.data(), init.i64.size() * sizeof(std::int64_t)));
    } else {
        t.bytes_field(9, little_endian_bytes(init.f32.data(), init.f32.size() * sizeof(float)));
    }
    return t.out;
}

std::string attribute(const Attribute& a) {
    Writer w;
    w.bytes_field(1, a.name);
    std::visit(
        [&w](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::int64_t>) {
                w.int_field(3, v);
                // Field 20 tells a reader which value field to look in, so it has to match the
                // field written in the same branch.
                w.int_field(20, kAttrInt);
            } else if constexpr (std::is_same_v<V, float>) {
                w.float_field(2, v);
                w.int_field(20, kAttrFloat);
            } else {
                for (auto i : v) w.int_field(8, i);
                w.int_field(20, kAttrInts);
            }
        },
        a.value);
    return w.out;
}

std::string node(const Node& n, std::size_t index) {
    Writer w;
    for (const auto& i : n.inputs) w.bytes_field(1, i);
    for (const auto& o : n.outputs) w.bytes_field(2, o);
    // The index keeps node names distinct within the graph: a Mul at position 0 is "Mul_0".
    w.bytes_field(3, n.op_type + "_" + std::to_string(index));
    w.bytes_field(4, n.op_type);
    for (const auto& a : n.attributes) w.bytes_field(5, attribute(a));
    return w.out;
}

}  // namespace

std::string write_model(const Graph& graph, std::int64_t opset) {
    Writer g;
    // Nodes keep the caller's order, and ONNX expects a node after those whose outputs it uses.
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) g.bytes_field(1, node(graph.nodes[i], i));
    g.bytes_field(2, graph.name);
    for (const auto& init : graph.initializers) g.bytes_field(5, initializer(init));
    for (const auto& in : graph.inputs) g.bytes_field(11, value_info(in));
    for (const auto& out : graph.outputs) g.bytes_field(12, value_info(out));

    Writer opset_id;
    opset_id.bytes_field(1, "");
    opset_id.int_field(2, opset);

    Writer model;
    model.int_field(1, 8);  // IR version
    model.bytes_field(2, "vellumora");
    model.bytes_field(7, g.out);
    model.bytes_field(8, opset_id.out);
    return model.out;
}

}  // namespace vellumora::inference::onnx_model
