/*
 * Plays scripted segments and speech spans in place of real models and logs what the callers asked
 * for. A model fetches its script from the engine when a state is created and replays it in the
 * next full run, so create_state must come before full. Models and detectors write back into the
 * engine's logs through a plain reference, so the engine has to outlive them. One mutex guards the
 * logs and the script index; the scripted fields are open to the test and should be set before
 * work starts on other threads.
 */
#include "speech/fake_whisper.hpp"

namespace vellumora::testing {
namespace {

class FakeState final : public speech::WhisperState {
  public:
    int n_segments() const override { return static_cast<int>(segments.size()); }
    std::string_view segment_text(int i) const override { return segments[i].text; }
    std::int64_t segment_t0(int i) const override { return segments[i].t0; }
    std::int64_t segment_t1(int i) const override { return segments[i].t1; }
    std::vector<FakeSegment> segments;
};

class FakeModel final : public speech::WhisperModel {
  public:
    explicit FakeModel(FakeWhisperEngine& e) : engine(e) {}

    Result<std::unique_ptr<speech::WhisperState>> create_state() override {
        // The script is used up even when state_error makes this call fail, so the next call gets
        // the next one.
        pending = engine.next_run();
        if (pending.state_error) return fail(*pending.state_error);
        return std::unique_ptr<speech::WhisperState>(std::make_unique<FakeState>());
    }

    Result<void> full(speech::WhisperState& state, const speech::WhisperDecodeParams& params,
                      std::span<const float> samples) override {
        auto& s = dynamic_cast<FakeState&>(state);
        FakeRunCall call;
        call.params = params;
        // The log outlives the run, and a kept callback could refer to objects the caller has
        // since destroyed.
        call.params.abort = nullptr;
        call.params.encoder_may_begin = nullptr;
        call.params.on_new_segments = nullptr;
        call.samples = samples.size();
        call.had_segment_callback = static_cast<bool>(params.on_new_segments);
        s.segments.clear();
        auto stopped = [&] {
            call.aborted = true;
            engine.record(call);
            return fail("aborted");
        };
        if (params.encoder_may_begin && !params.encoder_may_begin()) return stopped();
        for (const auto& seg : pending.segments) {
            // Asked before each segment, the first too: a hook that says stop on its third call
            // leaves two segments in the state.
            if (params.abort && params.abort()) return stopped();
            s.segments.push_back(seg);
            if (params.on_new_segments) params.on_new_segments(s, 1);
        }
        if (pending.during) pending.during();
        // A run that ends in full_error is logged as not aborted, with its segments already handed
        // out.
        engine.record(call);
        if (pending.full_error) return fail(*pending.full_error);
        return {};
    }

  private:
    FakeWhisperEngine& engine;
    FakeRunScript pending;
};

class FakeVad final : public speech::VadModel {
  public:
    explicit FakeVad(FakeWhisperEngine& e) : engine(e) {}
    Result<std::vector<speech::VadSpanCs>> detect(std::span<const float> samples,
                                                  const speech::VadDetectParams&) override {
        engine.record_vad(samples.size());
        if (engine.vad_detect_error) return fail(*engine.vad_detect_error);
        return engine.vad_spans;
    }

  private:
    FakeWhisperEngine& engine;
};

}  // namespace

Result<std::shared_ptr<speech::WhisperModel>> FakeWhisperEngine::load_model(
    const std::filesystem::path& path, const speech::WhisperContextOptions& options) {
    {
        std::scoped_lock guard(lock);
        // Logged before the lookup below, so failed loads show up in loads() as well.
        load_log.emplace_back(path.string(), options.flash_attn);
    }
    if (auto it = load_errors.find(path.string()); it != load_errors.end()) return fail(it->second);
    return std::shared_ptr<speech::WhisperModel>(std::make_shared<FakeModel>(*this));
}

Result<std::unique_ptr<speech::VadModel>> FakeWhisperEngine::load_vad(
    const std::filesystem::path&, const speech::VadContextOptions&) {
    if (vad_load_error) return fail(*vad_load_error);
    return std::unique_ptr<speech::VadModel>(std::make_unique<FakeVad>(*this));
}

std::vector<FakeRunCall> FakeWhisperEngine::calls() const {
    std::scoped_lock guard(lock);
    return call_log;
}

std::vector<std::pair<std::string, bool>> FakeWhisperEngine::loads() const {
    std::scoped_lock guard(lock);
    return load_log;
}

std::vector<std::size_t> FakeWhisperEngine::vad_inputs() const {
    std::scoped_lock guard(lock);
    return vad_log;
}

FakeRunScript FakeWhisperEngine::next_run() {
    std::scoped_lock guard(lock);
    // With two scripts the runs get 0, 1, 1 and so on. runs must not be empty, or size() - 1 wraps
    // to a huge index.
    const std::size_t i = std::min(run_index, runs.size() - 1);
    ++run_index;
    return runs[i];
}

void FakeWhisperEngine::record(FakeRunCall call) {
    std::scoped_lock guard(lock);
    call_log.push_back(std::move(call));
}

void FakeWhisperEngine::record_vad(std::size_t samples) {
    std::scoped_lock guard(lock);
    vad_log.push_back(samples);
}

}  // namespace vellumora::testing
