/*
 * Opens the ggml and whisper.cpp shared libraries at run time and turns them into one table of
 * function pointers, handed out only after the library has proved to match the declared
 * structures. load_api sets the order: the base library first so that logging is in place, then
 * ggml and its backends, then libwhisper, whose entries are resolved and put through self_check.
 * The compile-time assertions pin our side of the layouts, and self_check tests the library's side
 * by comparing default values. Failures come back as text that names the file, entry or field
 * concerned.
 */
#include "speech/whisper_api.hpp"

#include <dlfcn.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "core/paths.hpp"

namespace vellumora::speech::whisper_abi {

// The structures go to the library by value: any drift from the 1.8.3 layout would hand it
// garbage, so the layout is pinned here field by field where it matters.
static_assert(sizeof(FullParams) == 304 && alignof(FullParams) == 8);
static_assert(offsetof(FullParams, n_max_text_ctx) == 8);
static_assert(offsetof(FullParams, offset_ms) == 12);
// Five 4-byte integers come first, so the flags start at 20. Nine one-byte flags fill 20 to 28,
// and three bytes of padding bring thold_pt to 32. A flag added or dropped in this run can hide in
// that padding, which is why the last flag is pinned as well as the first.
static_assert(offsetof(FullParams, translate) == 20);
static_assert(offsetof(FullParams, token_timestamps) == 28);
static_assert(offsetof(FullParams, thold_pt) == 32);
static_assert(offsetof(FullParams, max_tokens) == 48);
static_assert(offsetof(FullParams, audio_ctx) == 56);
static_assert(offsetof(FullParams, suppress_regex) == 64);
static_assert(offsetof(FullParams, carry_initial_prompt) == 80);
static_assert(offsetof(FullParams, prompt_tokens) == 88);
static_assert(offsetof(FullParams, language) == 104);
static_assert(offsetof(FullParams, suppress_nst) == 114);
static_assert(offsetof(FullParams, temperature) == 116);
static_assert(offsetof(FullParams, no_speech_thold) == 140);
static_assert(offsetof(FullParams, greedy_best_of) == 144);
static_assert(offsetof(FullParams, beam_size) == 148);
static_assert(offsetof(FullParams, beam_patience) == 152);
static_assert(offsetof(FullParams, new_segment_callback) == 160);
static_assert(offsetof(FullParams, encoder_begin_callback) == 192);
static_assert(offsetof(FullParams, abort_callback) == 208);
static_assert(offsetof(FullParams, grammar_rules) == 240);
static_assert(offsetof(FullParams, grammar_penalty) == 264);
static_assert(offsetof(FullParams, vad) == 268);
static_assert(offsetof(FullParams, vad_model_path) == 272);
// The last member: 280 plus the 24 bytes of VadParams gives the total of 304.
static_assert(offsetof(FullParams, vad_params) == 280);
static_assert(sizeof(VadParams) == 24 && alignof(VadParams) == 4);
static_assert(sizeof(ContextParams) == 48 && alignof(ContextParams) == 8);
static_assert(offsetof(ContextParams, gpu_device) == 4);
static_assert(offsetof(ContextParams, dtw_aheads_preset) == 12);
static_assert(offsetof(ContextParams, dtw_aheads) == 24);
static_assert(offsetof(ContextParams, dtw_mem_size) == 40);
static_assert(sizeof(VadContextParams) == 12);
// Trivial copying lets the structure cross the C boundary by value and lets self_check compare it
// with memcmp; offsetof needs the standard layout.
static_assert(std::is_trivially_copyable_v<FullParams> && std::is_standard_layout_v<FullParams>);
static_assert(std::is_trivially_copyable_v<ContextParams> &&
              std::is_standard_layout_v<ContextParams>);
static_assert(std::is_trivially_copyable_v<VadParams> &&
              std::is_trivially_copyable_v<VadContextParams>);

namespace {

// Looks up one entry. On failure `out` keeps its old value and the name joins `missing`, so a run
// of calls can ignore the results and report all absent names at once, as in "whisper_free,
// whisper_lang_id".
template <class F>
bool resolve(void* handle, const char* name, F& out, std::string& missing) {
    void* sym = dlsym(handle, name);
    if (!sym) {
        if (!missing.empty()) missing += ", ";
        missing += name;
        return false;
    }
    // The cast checks nothing: the pointer type of `out` must match the library's real signature,
    // or the call itself goes wrong.
    out = reinterpret_cast<F>(sym);
    return true;
}

// Exact float comparison works because the values are constants, not results of arithmetic. The f
// suffixes matter: a float holding 0.1f is not equal to the double 0.1.
bool vad_defaults_ok(const VadParams& v) {
    return v.threshold == 0.5f && v.min_speech_duration_ms == 250 &&
           v.min_silence_duration_ms == 100 && v.max_speech_duration_s == FLT_MAX &&
           v.speech_pad_ms == 30 && v.samples_overlap == 0.1f;
}

// What 1.8.3 gives for one strategy; the first field that differs, or "".
std::string full_defaults_mismatch(const FullParams& p, std::int32_t strategy) {
    const bool beam = strategy == kBeamSearch;
    if (p.strategy != strategy) return "strategy";
    if (p.n_max_text_ctx != 16384) return "n_max_text_ctx";
    // Null is tested first, since a string_view must not be built from a null pointer.
    if (!p.language || std::string_view(p.language) != "en") return "language";
    if (p.no_speech_thold != 0.6f) return "no_speech_thold";
    // Each strategy fills its own field and leaves the other at -1: greedy gives best_of 5 and
    // beam_size -1, beam search gives best_of -1 and beam_size 5.
    if (p.greedy_best_of != (beam ? -1 : 5)) return "greedy.best_of";
    if (p.beam_size != (beam ? 5 : -1)) return "beam_search.beam_size";
    if (p.beam_patience != -1.0f) return "beam_search.patience";
    if (p.grammar_penalty != 100.0f) return "grammar_penalty";
    if (p.vad || p.vad_model_path) return "vad";
    if (!vad_defaults_ok(p.vad_params)) return "vad_params";
    // EmbeddedModel::full installs only the hooks a run asks for and relies on the others being
    // null already.
    if (p.new_segment_callback || p.abort_callback || p.encoder_begin_callback)
        return "callbacks";
    return "";
}

// The version is compared before any structure is returned by value, because a library with
// another layout would write a block of another size into our memory.
Result<void> self_check(const Api& api) {
    const char* v = api.version();
    if (!v || std::string_view(v) != kExpectedVersion) {
        return fail(fmt::format("self-check: version {} where {} was expected", v ? v : "(none)",
                                kExpectedVersion));
    }
    for (std::int32_t strategy : {kGreedy, kBeamSearch}) {
        const FullParams by_value = api.full_default_params(strategy);
        if (auto field = full_defaults_mismatch(by_value, strategy); !field.empty()) {
            return fail(fmt::format("self-check: default parameters differ at {}", field));
        }
        FullParams* by_ref = api.full_default_params_by_ref(strategy);
        if (!by_ref) return fail("self-check: no parameters by reference");
        // Padding is zero in the library's copies, so the whole block must agree.
        const bool same = std::memcmp(by_ref, &by_value, sizeof(FullParams)) == 0;
        // Released before the result is looked at, so both outcomes free the block exactly once.
        api.free_params(by_ref);
        if (!same) return fail("self-check: parameters by value and by reference differ");
    }
    // The tested fields lie on both sides of the padding, up to dtw_mem_size at the far end, so a
    // shifted layout shows up as a wrong value.
    const ContextParams c = api.context_default_params();
    if (!c.use_gpu || !c.flash_attn || c.gpu_device != 0 || c.dtw_token_timestamps ||
        c.dtw_n_top != -1 || c.dtw_mem_size != 128u * 1024 * 1024) {
        return fail("self-check: default context parameters differ");
    }
    const VadContextParams vc = api.vad_default_context_params();
    if (vc.n_threads != 4 || vc.use_gpu || vc.gpu_device != 0) {
        return fail("self-check: default voice-activity context parameters differ");
    }
    if (!vad_defaults_ok(api.vad_default_params())) {
        return fail("self-check: default voice-activity parameters differ");
    }
    return {};
}

}  // namespace

// An empty variable counts as unset. If the executable's folder can't be found, the result is
// "./whisper", relative to the working directory.
std::filesystem::path library_folder() {
    if (const char* env = std::getenv(kLibraryFolderEnv); env && *env) return env;
    auto dir = executable_dir();
    return (dir ? *dir : std::filesystem::path(".")) / kLibraryFolder;
}

// No handle is closed, so the pointers in the table stay callable without the table owning the
// libraries. `log` stays installed in them and must remain callable just as long.
Result<std::shared_ptr<const Api>> load_api(const std::filesystem::path& folder,
                                            LogCallback log) {
    const auto base_path = folder / "libggml-base.so";
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call; RTLD_LOCAL
    // keeps the library's symbols from being offered to libraries loaded afterwards.
    void* base = dlopen(base_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!base) return fail(fmt::format("cannot open {}: {}", base_path.string(), dlerror()));
    void (*ggml_log_set)(LogCallback, void*) = nullptr;
    std::string missing;
    if (!resolve(base, "ggml_log_set", ggml_log_set, missing)) {
        return fail(fmt::format("{} is missing {}", base_path.string(), missing));
    }
    ggml_log_set(log, nullptr);

    const auto ggml_path = folder / "libggml.so";
    void* ggml = dlopen(ggml_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!ggml) return fail(fmt::format("cannot open {}: {}", ggml_path.string(), dlerror()));
    void (*load_all_from_path)(const char*) = nullptr;
    std::size_t (*dev_count)() = nullptr;
    // `missing` is still empty here, because the stage before returned if it was not. Both names
    // are tried before the check, and neither pointer may be called until it has passed.
    resolve(ggml, "ggml_backend_load_all_from_path", load_all_from_path, missing);
    resolve(ggml, "ggml_backend_dev_count", dev_count, missing);
    if (!missing.empty()) return fail(fmt::format("{} is missing {}", ggml_path.string(), missing));
    load_all_from_path(folder.c_str());
    // Loading the backends returns nothing, so the device count is the only sign that one was
    // found.
    if (dev_count() == 0) {
        return fail(fmt::format("no ggml CPU backend could be loaded from {}", folder.string()));
    }

    const auto whisper_path = folder / "libwhisper.so";
    void* lib = dlopen(whisper_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return fail(fmt::format("cannot open {}: {}", whisper_path.string(), dlerror()));
    auto api = std::make_shared<Api>();
    // The compiler can't compare an entry's name with the field beside it, so a new entry needs
    // its name, field and signature matched by hand.
    resolve(lib, "whisper_version", api->version, missing);
    resolve(lib, "whisper_log_set", api->log_set, missing);
    resolve(lib, "whisper_context_default_params", api->context_default_params, missing);
    resolve(lib, "whisper_init_from_file_with_params", api->init_from_file_with_params, missing);
    resolve(lib, "whisper_free", api->free, missing);
    resolve(lib, "whisper_full_default_params", api->full_default_params, missing);
    resolve(lib, "whisper_full_default_params_by_ref", api->full_default_params_by_ref, missing);
    resolve(lib, "whisper_free_params", api->free_params, missing);
    resolve(lib, "whisper_init_state", api->init_state, missing);
    resolve(lib, "whisper_free_state", api->free_state, missing);
    resolve(lib, "whisper_full_with_state", api->full_with_state, missing);
    resolve(lib, "whisper_full_n_segments_from_state", api->full_n_segments_from_state, missing);
    resolve(lib, "whisper_full_get_segment_text_from_state",
            api->full_get_segment_text_from_state, missing);
    resolve(lib, "whisper_full_get_segment_t0_from_state", api->full_get_segment_t0_from_state,
            missing);
    resolve(lib, "whisper_full_get_segment_t1_from_state", api->full_get_segment_t1_from_state,
            missing);
    resolve(lib, "whisper_lang_id", api->lang_id, missing);
    resolve(lib, "whisper_vad_default_params", api->vad_default_params, missing);
    resolve(lib, "whisper_vad_default_context_params", api->vad_default_context_params, missing);
    resolve(lib, "whisper_vad_init_from_file_with_params", api->vad_init_from_file_with_params,
            missing);
    resolve(lib, "whisper_vad_segments_from_samples", api->vad_segments_from_samples, missing);
    resolve(lib, "whisper_vad_segments_n_segments", api->vad_segments_n_segments, missing);
    resolve(lib, "whisper_vad_segments_get_segment_t0", api->vad_segments_get_segment_t0,
            missing);
    resolve(lib, "whisper_vad_segments_get_segment_t1", api->vad_segments_get_segment_t1,
            missing);
    resolve(lib, "whisper_vad_free_segments", api->vad_free_segments, missing);
    resolve(lib, "whisper_vad_free", api->vad_free, missing);
    // This must stay ahead of the first call through the table: an unresolved entry is still null.
    if (!missing.empty()) {
        return fail(fmt::format("{} is missing {}", whisper_path.string(), missing));
    }
    // Set before the self-check, so whatever the library logs during it reaches the callback too.
    api->log_set(log, nullptr);
    TRY(self_check(*api));
    // The table becomes const here; engine, models and states then share it without being able to
    // change it.
    return std::shared_ptr<const Api>(std::move(api));
}

}  // namespace vellumora::speech::whisper_abi
