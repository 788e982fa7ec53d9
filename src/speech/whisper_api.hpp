#pragma once
// Our own declarations of the part of whisper.cpp's C interface the program calls, for the 1.8
// series (1.8.1 to 1.8.7 share these layouts), and the loader that opens the library with dlopen
// and checks it. The library ships without a header: the structures below are written from the
// documented layouts of 1.8.3 and are passed by value, so they must stay trivially copyable and
// keep their exact sizes and offsets (static_asserts in the .cpp file).
//
// Only speech/ (the engine and its tests) uses this.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace vellumora::speech::whisper_abi {

struct Context;      // whisper_context
struct State;        // whisper_state
struct VadContext;   // whisper_vad_context
struct VadSegments;  // whisper_vad_segments

inline constexpr std::int32_t kGreedy = 0;      // WHISPER_SAMPLING_GREEDY
inline constexpr std::int32_t kBeamSearch = 1;  // WHISPER_SAMPLING_BEAM_SEARCH
inline constexpr int kLogError = 4;             // GGML_LOG_LEVEL_ERROR
inline constexpr int kLogCont = 5;              // GGML_LOG_LEVEL_CONT: continues the last record

using NewSegmentCallback = void (*)(Context*, State*, int n_new, void* user_data);
using ProgressCallback = void (*)(Context*, State*, int percent, void* user_data);
using EncoderBeginCallback = bool (*)(Context*, State*, void* user_data);  // false stops
using AbortCallback = bool (*)(void* user_data);                            // true aborts
using LogitsFilterCallback = void (*)(Context*, State*, const void* tokens, int n_tokens,
                                      float* logits, void* user_data);
using LogCallback = void (*)(int level, const char* text, void* user_data);

struct VadParams {
    float threshold;
    std::int32_t min_speech_duration_ms;
    std::int32_t min_silence_duration_ms;
    float max_speech_duration_s;
    std::int32_t speech_pad_ms;
    float samples_overlap;
};

struct FullParams {
    std::int32_t strategy;
    std::int32_t n_threads;
    std::int32_t n_max_text_ctx;
    std::int32_t offset_ms;
    std::int32_t duration_ms;
    bool translate;
    bool no_context;
    bool no_timestamps;
    bool single_segment;
    bool print_special;
    bool print_progress;
    bool print_realtime;
    bool print_timestamps;
    bool token_timestamps;
    float thold_pt;
    float thold_ptsum;
    std::int32_t max_len;
    bool split_on_word;
    std::int32_t max_tokens;
    bool debug_mode;
    std::int32_t audio_ctx;
    bool tdrz_enable;
    const char* suppress_regex;
    const char* initial_prompt;
    bool carry_initial_prompt;
    const std::int32_t* prompt_tokens;
    std::int32_t prompt_n_tokens;
    const char* language;
    bool detect_language;
    bool suppress_blank;
    bool suppress_nst;
    float temperature;
    float max_initial_ts;
    float length_penalty;
    float temperature_inc;
    float entropy_thold;
    float logprob_thold;
    float no_speech_thold;
    std::int32_t greedy_best_of;
    std::int32_t beam_size;
    float beam_patience;
    NewSegmentCallback new_segment_callback;
    void* new_segment_callback_user_data;
    ProgressCallback progress_callback;
    void* progress_callback_user_data;
    EncoderBeginCallback encoder_begin_callback;
    void* encoder_begin_callback_user_data;
    AbortCallback abort_callback;
    void* abort_callback_user_data;
    LogitsFilterCallback logits_filter_callback;
    void* logits_filter_callback_user_data;
    const void* const* grammar_rules;
    std::size_t n_grammar_rules;
    std::size_t i_start_rule;
    float grammar_penalty;
    bool vad;
    const char* vad_model_path;
    VadParams vad_params;
};

struct Aheads {
    std::size_t n_heads;
    const void* heads;
};

struct ContextParams {
    bool use_gpu;
    bool flash_attn;
    std::int32_t gpu_device;
    bool dtw_token_timestamps;
    std::int32_t dtw_aheads_preset;
    std::int32_t dtw_n_top;
    Aheads dtw_aheads;
    std::size_t dtw_mem_size;
};

struct VadContextParams {
    std::int32_t n_threads;
    bool use_gpu;
    std::int32_t gpu_device;
};

// The resolved entries of libwhisper.so. Filled by load_whisper_api; never changed afterwards.
struct Api {
    const char* (*version)() = nullptr;
    void (*log_set)(LogCallback, void*) = nullptr;
    ContextParams (*context_default_params)() = nullptr;
    Context* (*init_from_file_with_params)(const char* path, ContextParams) = nullptr;
    void (*free)(Context*) = nullptr;
    FullParams (*full_default_params)(std::int32_t strategy) = nullptr;
    FullParams* (*full_default_params_by_ref)(std::int32_t strategy) = nullptr;
    void (*free_params)(FullParams*) = nullptr;
    State* (*init_state)(Context*) = nullptr;
    void (*free_state)(State*) = nullptr;
    int (*full_with_state)(Context*, State*, FullParams, const float*, int) = nullptr;
    int (*full_n_segments_from_state)(State*) = nullptr;
    const char* (*full_get_segment_text_from_state)(State*, int) = nullptr;
    std::int64_t (*full_get_segment_t0_from_state)(State*, int) = nullptr;
    std::int64_t (*full_get_segment_t1_from_state)(State*, int) = nullptr;
    int (*lang_id)(const char*) = nullptr;
    VadParams (*vad_default_params)() = nullptr;
    VadContextParams (*vad_default_context_params)() = nullptr;
    VadContext* (*vad_init_from_file_with_params)(const char*, VadContextParams) = nullptr;
    VadSegments* (*vad_segments_from_samples)(VadContext*, VadParams, const float*, int) = nullptr;
    int (*vad_segments_n_segments)(VadSegments*) = nullptr;
    float (*vad_segments_get_segment_t0)(VadSegments*, int) = nullptr;
    float (*vad_segments_get_segment_t1)(VadSegments*, int) = nullptr;
    void (*vad_free_segments)(VadSegments*) = nullptr;
    void (*vad_free)(VadContext*) = nullptr;
};

// The version the layouts above were written for; the self-check requires exactly it.
inline constexpr const char* kExpectedVersion = "1.8.3";
// The folder beside the executable that holds the libraries.
inline constexpr const char* kLibraryFolder = "whisper";
// Names another folder (the tests point it at the build tree's copy).
inline constexpr const char* kLibraryFolderEnv = "VELLUMORA_WHISPER_DIR";

// VELLUMORA_WHISPER_DIR when set and not empty, else "whisper" beside the running executable.
[[nodiscard]] std::filesystem::path library_folder();

// Opens libggml.so and libwhisper.so from `folder`, sends both libraries' log records to `log`
// (from their first record on), lets ggml load its CPU backend from that folder (without it the
// first model load stops the process), resolves every entry and runs the self-check: the version string, then the default parameter sets of both strategies (by value
// and by reference) and of the context compared with the values 1.8.3 is known to give. Fails
// with the reason alone ("cannot open ...", "... is missing", "self-check: ..."). The libraries
// stay loaded for the life of the process.
[[nodiscard]] Result<std::shared_ptr<const Api>> load_api(const std::filesystem::path& folder,
                                                         LogCallback log);

}  // namespace vellumora::speech::whisper_abi
