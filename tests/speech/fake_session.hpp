/*
 * Stands in for a real model session: each run is copied into a record shared with the test, and a
 * scripted function then supplies the outputs or an error. The run number comes from the record's
 * size, so emptying the record restarts the script. The two factories build sessions for voice
 * activity and for speaker prints on top of this, with answers placed by position in the order the
 * outputs were requested.
 */
#pragma once
// A model session whose answers the test scripts, recording every run's inputs.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inference/onnx_session.hpp"

namespace vellumora::speech::fakes {

// Holds copies, because a tensor view merely points at the caller's data, which may change before
// the test looks. Depending on the type, either f32 or i64 is filled and the other stays empty.
struct RecordedInput {
    std::string name;
    inference::ElementType type;
    std::vector<std::int64_t> shape;
    std::vector<float> f32;
    std::vector<std::int64_t> i64;
};

struct RecordedRun {
    std::vector<RecordedInput> inputs;
    std::vector<std::string> output_names;
};

using Answer = std::function<Result<void>(std::size_t run, const RecordedRun& inputs,
                                          std::vector<inference::OutputTensor>& outputs)>;

class FakeSession final : public inference::OnnxSession {
  public:
    // The record must not be null, since run writes to it. The answer may be empty if the session
    // is never run.
    FakeSession(std::vector<inference::TensorInfo> ins, std::vector<inference::TensorInfo> outs,
                Answer answer, std::shared_ptr<std::vector<RecordedRun>> record)
        : in(std::move(ins)),
          out(std::move(outs)),
          answer(std::move(answer)),
          runs(std::move(record)) {}

    const std::vector<inference::TensorInfo>& inputs() const override { return in; }
    const std::vector<inference::TensorInfo>& outputs() const override { return out; }

    Result<void> run(std::span<const inference::TensorView> inputs,
                     std::span<const std::string> output_names,
                     std::vector<inference::OutputTensor>& results) override {
        RecordedRun r;
        for (const auto& t : inputs) {
            RecordedInput i{std::string(t.name), t.type, {t.shape.begin(), t.shape.end()}, {}, {}};
            // Anything that is not Float32 is read as 64-bit integers, so inputs must be one of
            // these two types.
            if (t.type == inference::ElementType::Float32) {
                const auto* p = static_cast<const float*>(t.data);
                i.f32.assign(p, p + t.count);
            } else {
                const auto* p = static_cast<const std::int64_t*>(t.data);
                i.i64.assign(p, p + t.count);
            }
            r.inputs.push_back(std::move(i));
        }
        r.output_names.assign(output_names.begin(), output_names.end());
        // Recorded before the answer is called, so failing runs are kept as well and the first run
        // gets number 0.
        runs->push_back(r);
        // One default-made output per requested name. An answer may index only that far.
        results.assign(output_names.size(), {});
        return answer(runs->size() - 1, r, results);
    }

  private:
    std::vector<inference::TensorInfo> in;
    std::vector<inference::TensorInfo> out;
    Answer answer;
    std::shared_ptr<std::vector<RecordedRun>> runs;
};

inline inference::OutputTensor f32_output(std::vector<float> values) {
    inference::OutputTensor t;
    t.type = inference::ElementType::Float32;
    // The size has to be read before the values are moved away. The shape is flat: 256 state
    // values give {256}, not {2, 1, 128}.
    t.shape = {static_cast<std::int64_t>(values.size())};
    t.f32 = std::move(values);
    return t;
}

// A voice-activity session answering probabilities[k] for frame k (0 past the end) and, as the
// next state, the state it was given plus one in every place.
inline std::unique_ptr<inference::OnnxSession> scripted_vad(
    std::vector<float> probabilities, std::shared_ptr<std::vector<RecordedRun>> record) {
    using inference::ElementType;
    auto answer = [p = std::move(probabilities)](std::size_t run, const RecordedRun& r,
                                                 std::vector<inference::OutputTensor>& out) {
        out[0] = f32_output({run < p.size() ? p[run] : 0.0f});
        // Relies on the state being the second input. Adding one makes the number of passes
        // visible in the values.
        std::vector<float> next = r.inputs[1].f32;
        for (float& v : next) v += 1.0f;
        out[1] = f32_output(std::move(next));
        return Result<void>{};
    };
    return std::make_unique<FakeSession>(
        std::vector<inference::TensorInfo>{{"input", ElementType::Float32, {1, 576}},
                                           {"state", ElementType::Float32, {2, 1, 128}},
                                           {"sr", ElementType::Int64, {1}}},
        std::vector<inference::TensorInfo>{{"output", ElementType::Float32, {1, 1}},
                                           {"stateN", ElementType::Float32, {2, 1, 128}}},
        std::move(answer), std::move(record));
}

// A speaker session named like a model with `input` first, answering `print` for every run.
inline std::unique_ptr<inference::OnnxSession> scripted_speaker(
    const std::string& input, std::vector<float> print,
    std::shared_ptr<std::vector<RecordedRun>> record) {
    using inference::ElementType;
    auto answer = [print = std::move(print)](std::size_t, const RecordedRun&,
                                             std::vector<inference::OutputTensor>& out) {
        // Copied rather than moved, as later runs need the same print.
        out[0] = f32_output(print);
        return Result<void>{};
    };
    // The declared shapes are fixed, whatever the input's name or the print's length.
    return std::make_unique<FakeSession>(
        std::vector<inference::TensorInfo>{{input, ElementType::Float32, {1, -1, 80}}},
        std::vector<inference::TensorInfo>{{"embs", ElementType::Float32, {1, 192}}},
        std::move(answer), std::move(record));
}

}  // namespace vellumora::speech::fakes
