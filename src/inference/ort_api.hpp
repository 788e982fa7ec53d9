#pragma once
// Our own declarations of the part of ONNX Runtime's C interface the program calls: the opaque
// handles, the values of the few C enumerations used, and the entries of the function table that
// the library hands out for one API version, each found by its slot number. The library ships no
// headers; these are written from the interface's documented order, which later versions only
// extend at the end.
//
// Only inference/ and the benchmarks that measure our plumbing against the bare calls use this.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace vellumora::inference {

// The library's opaque handles; only pointers to them are ever held.
struct OrtStatus;
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;
struct OrtRunOptions;

// The entry point the library exports: the table getter and the version string.
struct OrtApiBase {
    const void* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};
using OrtGetApiBaseFn = const OrtApiBase* (*)();

// Values of the library's C enumerations used here.
inline constexpr int kErrorInvalidArgument = 2;  // OrtErrorCode
inline constexpr int kLoggingError = 3;          // OrtLoggingLevel: errors and fatal only
inline constexpr int kArenaAllocator = 1;        // OrtAllocatorType
inline constexpr int kMemTypeDefault = 0;        // OrtMemType
inline constexpr int kOnnxTypeTensor = 1;        // ONNXType
inline constexpr int kElementFloat = 1;          // ONNXTensorElementDataType
inline constexpr int kElementInt64 = 7;

// The resolved entries, the environment and the objects every session shares.
struct OrtTable {
    OrtStatus* (*CreateStatus)(int code, const char* msg) = nullptr;
    int (*GetErrorCode)(const OrtStatus*) = nullptr;
    const char* (*GetErrorMessage)(const OrtStatus*) = nullptr;
    OrtStatus* (*CreateEnv)(int level, const char* logid, OrtEnv** out) = nullptr;
    OrtStatus* (*CreateSession)(const OrtEnv*, const char* path, const OrtSessionOptions*,
                                OrtSession** out) = nullptr;
    OrtStatus* (*CreateSessionFromArray)(const OrtEnv*, const void* data, std::size_t length,
                                         const OrtSessionOptions*, OrtSession** out) = nullptr;
    OrtStatus* (*Run)(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                      const OrtValue* const* inputs, std::size_t input_count,
                      const char* const* output_names, std::size_t output_count,
                      OrtValue** outputs) = nullptr;
    OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out) = nullptr;
    OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions*, int) = nullptr;
    OrtStatus* (*SetInterOpNumThreads)(OrtSessionOptions*, int) = nullptr;
    OrtStatus* (*SessionGetInputCount)(const OrtSession*, std::size_t* out) = nullptr;
    OrtStatus* (*SessionGetOutputCount)(const OrtSession*, std::size_t* out) = nullptr;
    OrtStatus* (*SessionGetInputTypeInfo)(const OrtSession*, std::size_t, OrtTypeInfo**) = nullptr;
    OrtStatus* (*SessionGetOutputTypeInfo)(const OrtSession*, std::size_t, OrtTypeInfo**) = nullptr;
    OrtStatus* (*SessionGetInputName)(const OrtSession*, std::size_t, OrtAllocator*,
                                      char**) = nullptr;
    OrtStatus* (*SessionGetOutputName)(const OrtSession*, std::size_t, OrtAllocator*,
                                       char**) = nullptr;
    OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void* data,
                                                 std::size_t bytes, const std::int64_t* shape,
                                                 std::size_t rank, int type,
                                                 OrtValue** out) = nullptr;
    OrtStatus* (*GetTensorMutableData)(OrtValue*, void** out) = nullptr;
    OrtStatus* (*CastTypeInfoToTensorInfo)(const OrtTypeInfo*,
                                           const OrtTensorTypeAndShapeInfo** out) = nullptr;
    OrtStatus* (*GetOnnxTypeFromTypeInfo)(const OrtTypeInfo*, int* out) = nullptr;
    OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo*, int* out) = nullptr;
    OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, std::size_t* out) = nullptr;
    OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, std::int64_t* dims,
                                std::size_t count) = nullptr;
    OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*,
                                             std::size_t* out) = nullptr;
    OrtStatus* (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo** out) = nullptr;
    OrtStatus* (*CreateCpuMemoryInfo)(int allocator_type, int mem_type,
                                      OrtMemoryInfo** out) = nullptr;
    OrtStatus* (*AllocatorFree)(OrtAllocator*, void*) = nullptr;
    OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out) = nullptr;
    void (*ReleaseEnv)(OrtEnv*) = nullptr;
    void (*ReleaseStatus)(OrtStatus*) = nullptr;
    void (*ReleaseMemoryInfo)(OrtMemoryInfo*) = nullptr;
    void (*ReleaseSession)(OrtSession*) = nullptr;
    void (*ReleaseValue)(OrtValue*) = nullptr;
    void (*ReleaseTypeInfo)(OrtTypeInfo*) = nullptr;
    void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*) = nullptr;
    void (*ReleaseSessionOptions)(OrtSessionOptions*) = nullptr;

    OrtEnv* env = nullptr;
    OrtMemoryInfo* cpu_memory = nullptr;
    OrtAllocator* allocator = nullptr;  // the library's default allocator, never released

    OrtTable() = default;
    OrtTable(const OrtTable&) = delete;
    OrtTable& operator=(const OrtTable&) = delete;
    // Releases the memory description and the environment.
    ~OrtTable();

    // Turns a status into a result: nullptr is success; otherwise its message, and the status
    // is released.
    [[nodiscard]] Result<void> check(OrtStatus* status) const;
};

// Fills `t` from the function table `api` (GetApi's answer); false when an entry is empty.
[[nodiscard]] bool resolve_ort_table(OrtTable& t, const void* api);

}  // namespace vellumora::inference
