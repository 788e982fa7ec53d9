#pragma once
// ONNX Runtime, loaded on first use. The library ships without C headers, so it is opened with
// dlopen and called through our own declarations of the few entries of its function table that
// the program uses, found by slot number in the table of one fixed API version.
//
// Before the first session, the loaded library must pass a self-check: its version string, a
// status made and read back, and a tiny model held in memory that must give a known answer. A
// library that cannot be opened or fails any of it turns local inference off for the life of the
// process; the error says why, and everything that does not need a model goes on working.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/result.hpp"
#include "inference/onnx_session.hpp"

namespace vellumora::inference {

// The table version asked of the library: served by ONNX Runtime 1.28 up to at least 1.31.
inline constexpr std::uint32_t kOrtApiVersion = 28;
// The library's file name beside the executable.
inline constexpr const char* kOrtLibraryName = "libonnxruntime.so.1";
// Names another library file (the tests point it at the build tree's copy).
inline constexpr const char* kOrtLibraryEnv = "VELLUMORA_ONNXRUNTIME_LIB";

struct OrtTable;

// A loaded, self-checked ONNX Runtime with its one environment. The library is never unloaded;
// each session keeps the environment alive for as long as it lives. All members may be called from
// any thread.
class OnnxRuntime {
  public:
    ~OnnxRuntime();
    OnnxRuntime(const OnnxRuntime&) = delete;
    OnnxRuntime& operator=(const OnnxRuntime&) = delete;

    // Opens the library at `library`, checks it and creates the environment. Fails with the
    // reason alone ("cannot open ...", "... is not a supported ONNX Runtime", "self-check ...").
    [[nodiscard]] static Result<std::shared_ptr<OnnxRuntime>> load(
        const std::filesystem::path& library);

    // The library's version, e.g. "1.31.1".
    [[nodiscard]] const std::string& version() const { return version_text; }
    // The library's own entries (inference/ort_api.hpp), for the benchmarks that measure the
    // sessions' plumbing against the bare calls.
    [[nodiscard]] const OrtTable& api() const { return *table; }

    [[nodiscard]] Result<std::unique_ptr<OnnxSession>> session_from_file(
        const SessionBuilder& builder, const std::filesystem::path& path) const;
    [[nodiscard]] Result<std::unique_ptr<OnnxSession>> session_from_bytes(
        const SessionBuilder& builder, std::span<const std::byte> model) const;

  private:
    OnnxRuntime() = default;
    std::shared_ptr<OrtTable> table;  // shared with every session made
    std::string version_text;
};

// Where the program's library is: the file named by VELLUMORA_ONNXRUNTIME_LIB when set and not
// empty, else libonnxruntime.so.1 beside the running executable.
[[nodiscard]] std::filesystem::path onnxruntime_library_path();

// The program's runtime: loaded and checked on the first call (from any thread; later callers
// wait for it), after which the outcome, failure included, stays for the life of the process.
// Fails with "Local inference is unavailable: {reason}".
[[nodiscard]] Result<std::shared_ptr<OnnxRuntime>> local_inference();

// The self-check's model: y = x * k for a float vector x of three values and a constant k.
// Exposed so the tests can run the same bytes.
[[nodiscard]] std::string self_check_model();

}  // namespace vellumora::inference
