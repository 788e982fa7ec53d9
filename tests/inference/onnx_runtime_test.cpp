// The ONNX Runtime loader and its sessions, on the real library of the build tree.

#include "inference/onnx_runtime.hpp"

#include <gtest/gtest.h>

#include "inference/onnx_model.hpp"
#include "support/model_files.hpp"
#include "support/temp_home.hpp"

namespace vellumora::inference {
namespace {

// A view, not a copy: the string must outlive the span, so callers keep the model in a named
// local.
std::span<const std::byte> bytes_of(const std::string& s) {
    return std::as_bytes(std::span<const char>(s.data(), s.size()));
}

// ASSERT macros need a void function, so a failed load is recorded with its reason and null
// returned. Callers must then ASSERT the pointer before using it.
std::shared_ptr<OnnxRuntime> real_runtime() {
    auto rt = OnnxRuntime::load(testing::test_ort_library());
    if (!rt) ADD_FAILURE() << rt.error().text();
    return rt ? *rt : nullptr;
}

// y = x * float(sr) over [1, T]; twice = sr + sr.
std::string mixed_model() {
    using namespace onnx_model;
    Graph g;
    // The size 0 with a name marks a free dimension: T is settled by each run's input, and the
    // session reports it as -1.
    g.inputs.push_back(Value{"x", ElementType::Float32, {Dim{1, ""}, Dim{0, "T"}}});
    g.inputs.push_back(Value{"sr", ElementType::Int64, {Dim{1, ""}}});
    g.outputs.push_back(Value{"y", ElementType::Float32, {Dim{1, ""}, Dim{0, "T"}}});
    g.outputs.push_back(Value{"twice", ElementType::Int64, {Dim{1, ""}}});
    // Mul takes two inputs of one type, so sr is first cast; 1 is ONNX's number for float32. The
    // nodes stand in the order they depend on each other, as ONNX requires: srf is made before Mul
    // reads it.
    g.nodes.push_back(Node{"Cast", {"sr"}, {"srf"}, {Attribute{"to", std::int64_t{1}}}});
    g.nodes.push_back(Node{"Mul", {"x", "srf"}, {"y"}, {}});
    g.nodes.push_back(Node{"Add", {"sr", "sr"}, {"twice"}, {}});
    return write_model(g);
}

TEST(OnnxRuntimeLoad, TheBuildTreesLibraryPassesItsSelfCheck) {
    auto rt = real_runtime();
    ASSERT_TRUE(rt);
    // rfind from position 0 tests for a prefix. The closing dot matters: without it 1.310 would
    // pass as well.
    EXPECT_EQ(rt->version().rfind("1.31.", 0), 0u) << rt->version();
}

TEST(OnnxRuntimeLoad, AnythingElseIsRefusedWithTheReason) {
    testing::TempDir dir;
    const auto text_file = dir.path() / "libonnxruntime.so.1";
    testing::write_file(text_file, "not a library\n");
    struct Case {
        std::filesystem::path library;
        std::string reason_start;
    };
    // The first two fail on opening, one for a missing file and one for a file that is no library.
    // The third opens through the loader's search path and fails only when the runtime's entry
    // point is looked up. Just the start is compared, as the loader's own words follow the colon.
    const Case cases[] = {
        {dir.path() / "missing.so", "cannot open " + (dir.path() / "missing.so").string() + ": "},
        {text_file, "cannot open " + text_file.string() + ": "},
        // A real shared library that is not the runtime.
        {"libz.so.1", "libz.so.1 is not ONNX Runtime (no OrtGetApiBase)"},
    };
    for (const auto& c : cases) {
        auto rt = OnnxRuntime::load(c.library);
        ASSERT_FALSE(rt) << c.library;
        EXPECT_EQ(rt.error().text().rfind(c.reason_start, 0), 0u) << rt.error().text();
    }
}

TEST(OnnxSessionRun, NamesShapesAndBothElementTypesTravel) {
    auto rt = real_runtime();
    ASSERT_TRUE(rt);
    const std::string model = mixed_model();
    // The session result is asserted before it is dereferenced; a bad model would otherwise end
    // the whole test program instead of this test.
    auto session = rt->session_from_bytes(SessionBuilder{rt, 1, 1}, bytes_of(model));
    ASSERT_TRUE(session) << session.error().text();
    const auto& ins = (*session)->inputs();
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_EQ(ins[0].name, "x");
    EXPECT_EQ(ins[0].type, ElementType::Float32);
    // The fixed dimension keeps its 1, the named T comes back as -1.
    EXPECT_EQ(ins[0].shape, (std::vector<std::int64_t>{1, -1}));
    EXPECT_EQ(ins[1].name, "sr");
    EXPECT_EQ(ins[1].type, ElementType::Int64);
    ASSERT_EQ((*session)->outputs().size(), 2u);
    EXPECT_EQ((*session)->outputs()[1].name, "twice");

    const float x[] = {1.0f, -2.0f, 0.25f, 4.0f};
    const std::int64_t x_shape[] = {1, 4};
    // With sr = 3, y is x times 3, so 0.25 gives 0.75, and twice is 3 + 3 = 6. These floats are
    // exact in binary, so the plain equality below holds.
    const std::int64_t sr[] = {3};
    const std::int64_t sr_shape[] = {1};
    const TensorView inputs[] = {TensorView::f32("x", x_shape, x),
                                 TensorView::i64("sr", sr_shape, sr)};
    // Asked for in the reverse of the model's order: results must follow the request, so out[0] is
    // twice and out[1] is y.
    const std::string names[] = {"twice", "y"};
    std::vector<OutputTensor> out;
    // Twice through the same session: the reused buffers hold each run's own answer.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE((*session)->run(inputs, names, out));
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].type, ElementType::Int64);
        EXPECT_EQ(out[0].i64, (std::vector<std::int64_t>{6}));
        // An integer result leaves the float buffer empty; readers have to go by type to pick the
        // filled one.
        EXPECT_TRUE(out[0].f32.empty());
        EXPECT_EQ(out[1].type, ElementType::Float32);
        EXPECT_EQ(out[1].shape, (std::vector<std::int64_t>{1, 4}));
        EXPECT_EQ(out[1].f32, (std::vector<float>{3.0f, -6.0f, 0.75f, 12.0f}));
    }
}

TEST(OnnxSessionRun, BadInputsFailWithoutRunning) {
    auto rt = real_runtime();
    ASSERT_TRUE(rt);
    const std::string model = mixed_model();
    auto session = rt->session_from_bytes(SessionBuilder{rt, 1, 1}, bytes_of(model));
    ASSERT_TRUE(session) << session.error().text();
    const float x[] = {1.0f, 2.0f, 3.0f};
    const std::int64_t sr[] = {3};
    const std::int64_t sr_shape[] = {1};
    const std::int64_t short_shape[] = {1, 4};  // three values for four places
    const std::int64_t good_shape[] = {1, 3};
    const std::string names[] = {"y"};
    std::vector<OutputTensor> out;

    const TensorView miscounted[] = {TensorView::f32("x", short_shape, x),
                                     TensorView::i64("sr", sr_shape, sr)};
    // The shape [1, 4] asks for 1 * 4 = 4 values and x has 3. The count is compared before the
    // run, so the error names the input and both sides.
    auto r = (*session)->run(miscounted, names, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "input x: 3 values for the shape [1, 4]");

    const TensorView unknown[] = {TensorView::f32("nope", good_shape, x),
                                  TensorView::i64("sr", sr_shape, sr)};
    // The same session and output vector go on after a failed run, so one refusal must not spoil
    // the next call.
    r = (*session)->run(unknown, names, out);
    ASSERT_FALSE(r);
    // Only the offending name is looked for, not the full wording.
    EXPECT_NE(r.error().text().find("nope"), std::string::npos) << r.error().text();

    const TensorView only_x[] = {TensorView::f32("x", good_shape, x)};
    // y needs sr through the cast, so leaving it out must fail rather than run with some default.
    r = (*session)->run(only_x, names, out);
    EXPECT_FALSE(r);
}

TEST(OnnxSessionFromFile, AMissingPathFailsBeforeTheRuntimeIsAsked) {
    testing::TempDir dir;
    const auto missing = dir.path() / "nothing.onnx";
    // No runtime at all: the path check comes first.
    auto s = onnx_session_from_file(SessionBuilder{}, missing);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "Model file not found: " + missing.string());

    auto rt = real_runtime();
    ASSERT_TRUE(rt);
    // This file exists and so passes the path check; the refusal comes from reading it as a model.
    // Its wording is not pinned, only that there is one.
    const auto junk = dir.path() / "junk.onnx";
    testing::write_file(junk, "this is no model");
    s = onnx_session_from_file(SessionBuilder{rt, 1, 1}, junk);
    ASSERT_FALSE(s);
    EXPECT_FALSE(s.error().text().empty());

    const auto good = dir.path() / "model.onnx";
    testing::write_file(good, mixed_model());
    // The session also has to open with both numbers of the builder at 0, where the other tests
    // pass 1.
    s = onnx_session_from_file(SessionBuilder{rt, 0, 0}, good);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ((*s)->inputs().size(), 2u);
}

TEST(LocalInference, UsesTheLibraryNamedInTheEnvironment) {
    // Has to come first: the path compared next and the builder made after it both depend on this
    // setting.
    testing::use_test_ort_library();
    EXPECT_EQ(onnxruntime_library_path(), testing::test_ort_library());
    auto builder = session_builder();
    ASSERT_TRUE(builder) << builder.error().text();
    const std::string model = self_check_model();
    // Goes through the free function with the shared builder, where the tests above call the
    // runtime directly. The model is the loader's own self-check model, whose first input is also
    // called x.
    auto s = onnx_session_from_bytes(*builder, bytes_of(model));
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ((*s)->inputs()[0].name, "x");
}

}  // namespace
}  // namespace vellumora::inference
