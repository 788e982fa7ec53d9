/*
 * Turns the library's untyped function table into the typed entries of OrtTable, and its status
 * pointers into results. resolve_ort_table first copies each needed slot into its member and then
 * looks for empty ones, so a table may be used only after it has answered true. From then on
 * callers pass each returned status through OrtTable::check, which also frees it. The destructor
 * gives back the handles stored in the table through those same entries.
 */
#include "inference/ort_api.hpp"

namespace vellumora::inference {
namespace {

// Slots of the function table (a C struct of function pointers, in this order since the first
// API version) that the program calls. Later versions only append slots.
enum Slot : std::size_t {
    kCreateStatus = 0,
    kGetErrorCode = 1,
    kGetErrorMessage = 2,
    kCreateEnv = 3,
    // The numbers jump wherever the program skips entries: 4 to 6 lie between CreateEnv and this
    // one. Each value is an index into the table, so it must not be renumbered to close a gap.
    kCreateSession = 7,
    kCreateSessionFromArray = 8,
    kRun = 9,
    kCreateSessionOptions = 10,
    kSetIntraOpNumThreads = 24,
    kSetInterOpNumThreads = 25,
    kSessionGetInputCount = 30,
    kSessionGetOutputCount = 31,
    kSessionGetInputTypeInfo = 33,
    kSessionGetOutputTypeInfo = 34,
    kSessionGetInputName = 36,
    kSessionGetOutputName = 37,
    kCreateTensorWithDataAsOrtValue = 49,
    kGetTensorMutableData = 51,
    kCastTypeInfoToTensorInfo = 55,
    kGetOnnxTypeFromTypeInfo = 56,
    kGetTensorElementType = 60,
    kGetDimensionsCount = 61,
    kGetDimensions = 62,
    kGetTensorShapeElementCount = 64,
    kGetTensorTypeAndShape = 65,
    kCreateCpuMemoryInfo = 69,
    kAllocatorFree = 76,
    kGetAllocatorWithDefaultOptions = 78,
    kReleaseEnv = 92,
    kReleaseStatus = 93,
    kReleaseMemoryInfo = 94,
    kReleaseSession = 95,
    kReleaseValue = 96,
    kReleaseTypeInfo = 98,
    kReleaseTensorTypeAndShapeInfo = 99,
    kReleaseSessionOptions = 100,
};

// Fn is deduced from the member, so the cast takes whatever signature OrtTable declares. The
// compiler cannot tell whether that signature belongs to the slot: a wrong number or parameter
// list still builds and fails only when called. For example, kRun reads table[9], the tenth
// pointer, which is 72 bytes in where pointers take 8.
template <class Fn>
void resolve(Fn& target, const void* const* table, Slot slot) {
    target = reinterpret_cast<Fn>(const_cast<void*>(table[slot]));
}

// Pairs each member with its slot. A new entry needs four matching edits: the member in OrtTable,
// its Slot value, a line here and a line in all_resolved. Nothing ties them together at compile
// time.
void resolve_all(OrtTable& t, const void* const* table) {
    resolve(t.CreateStatus, table, kCreateStatus);
    resolve(t.GetErrorCode, table, kGetErrorCode);
    resolve(t.GetErrorMessage, table, kGetErrorMessage);
    resolve(t.CreateEnv, table, kCreateEnv);
    resolve(t.CreateSession, table, kCreateSession);
    resolve(t.CreateSessionFromArray, table, kCreateSessionFromArray);
    resolve(t.Run, table, kRun);
    resolve(t.CreateSessionOptions, table, kCreateSessionOptions);
    resolve(t.SetIntraOpNumThreads, table, kSetIntraOpNumThreads);
    resolve(t.SetInterOpNumThreads, table, kSetInterOpNumThreads);
    resolve(t.SessionGetInputCount, table, kSessionGetInputCount);
    resolve(t.SessionGetOutputCount, table, kSessionGetOutputCount);
    resolve(t.SessionGetInputTypeInfo, table, kSessionGetInputTypeInfo);
    resolve(t.SessionGetOutputTypeInfo, table, kSessionGetOutputTypeInfo);
    resolve(t.SessionGetInputName, table, kSessionGetInputName);
    resolve(t.SessionGetOutputName, table, kSessionGetOutputName);
    resolve(t.CreateTensorWithDataAsOrtValue, table, kCreateTensorWithDataAsOrtValue);
    resolve(t.GetTensorMutableData, table, kGetTensorMutableData);
    resolve(t.CastTypeInfoToTensorInfo, table, kCastTypeInfoToTensorInfo);
    resolve(t.GetOnnxTypeFromTypeInfo, table, kGetOnnxTypeFromTypeInfo);
    resolve(t.GetTensorElementType, table, kGetTensorElementType);
    resolve(t.GetDimensionsCount, table, kGetDimensionsCount);
    resolve(t.GetDimensions, table, kGetDimensions);
    resolve(t.GetTensorShapeElementCount, table, kGetTensorShapeElementCount);
    resolve(t.GetTensorTypeAndShape, table, kGetTensorTypeAndShape);
    resolve(t.CreateCpuMemoryInfo, table, kCreateCpuMemoryInfo);
    resolve(t.AllocatorFree, table, kAllocatorFree);
    resolve(t.GetAllocatorWithDefaultOptions, table, kGetAllocatorWithDefaultOptions);
    resolve(t.ReleaseEnv, table, kReleaseEnv);
    resolve(t.ReleaseStatus, table, kReleaseStatus);
    resolve(t.ReleaseMemoryInfo, table, kReleaseMemoryInfo);
    resolve(t.ReleaseSession, table, kReleaseSession);
    resolve(t.ReleaseValue, table, kReleaseValue);
    resolve(t.ReleaseTypeInfo, table, kReleaseTypeInfo);
    resolve(t.ReleaseTensorTypeAndShapeInfo, table, kReleaseTensorTypeAndShapeInfo);
    resolve(t.ReleaseSessionOptions, table, kReleaseSessionOptions);
}

// Looks at the members rather than the raw table, so an entry that resolve_all never filled is
// caught too, because members start as nullptr. An entry left out of this list could be null and
// still pass.
bool all_resolved(const OrtTable& t) {
    // The entries have different function types; casting them to one pointer type lets a single
    // loop test them. The pointers are only compared with null here, never called.
    const void* entries[] = {
        reinterpret_cast<const void*>(t.CreateStatus),
        reinterpret_cast<const void*>(t.GetErrorCode),
        reinterpret_cast<const void*>(t.GetErrorMessage),
        reinterpret_cast<const void*>(t.CreateEnv),
        reinterpret_cast<const void*>(t.CreateSession),
        reinterpret_cast<const void*>(t.CreateSessionFromArray),
        reinterpret_cast<const void*>(t.Run),
        reinterpret_cast<const void*>(t.CreateSessionOptions),
        reinterpret_cast<const void*>(t.SetIntraOpNumThreads),
        reinterpret_cast<const void*>(t.SetInterOpNumThreads),
        reinterpret_cast<const void*>(t.SessionGetInputCount),
        reinterpret_cast<const void*>(t.SessionGetOutputCount),
        reinterpret_cast<const void*>(t.SessionGetInputTypeInfo),
        reinterpret_cast<const void*>(t.SessionGetOutputTypeInfo),
        reinterpret_cast<const void*>(t.SessionGetInputName),
        reinterpret_cast<const void*>(t.SessionGetOutputName),
        reinterpret_cast<const void*>(t.CreateTensorWithDataAsOrtValue),
        reinterpret_cast<const void*>(t.GetTensorMutableData),
        reinterpret_cast<const void*>(t.CastTypeInfoToTensorInfo),
        reinterpret_cast<const void*>(t.GetOnnxTypeFromTypeInfo),
        reinterpret_cast<const void*>(t.GetTensorElementType),
        reinterpret_cast<const void*>(t.GetDimensionsCount),
        reinterpret_cast<const void*>(t.GetDimensions),
        reinterpret_cast<const void*>(t.GetTensorShapeElementCount),
        reinterpret_cast<const void*>(t.GetTensorTypeAndShape),
        reinterpret_cast<const void*>(t.CreateCpuMemoryInfo),
        reinterpret_cast<const void*>(t.AllocatorFree),
        reinterpret_cast<const void*>(t.GetAllocatorWithDefaultOptions),
        reinterpret_cast<const void*>(t.ReleaseEnv),
        reinterpret_cast<const void*>(t.ReleaseStatus),
        reinterpret_cast<const void*>(t.ReleaseMemoryInfo),
        reinterpret_cast<const void*>(t.ReleaseSession),
        reinterpret_cast<const void*>(t.ReleaseValue),
        reinterpret_cast<const void*>(t.ReleaseTypeInfo),
        reinterpret_cast<const void*>(t.ReleaseTensorTypeAndShapeInfo),
        reinterpret_cast<const void*>(t.ReleaseSessionOptions),
    };
    for (const void* e : entries) {
        if (!e) return false;
    }
    return true;
}

}  // namespace

// Handles start null, and each is released only if it was created. A table that failed to resolve,
// whose release entries may themselves be null, can therefore be destroyed as long as no handle
// was stored in it. The memory description goes first and the environment last.
OrtTable::~OrtTable() {
    if (cpu_memory) ReleaseMemoryInfo(cpu_memory);
    if (env) ReleaseEnv(env);
}

// Takes ownership of the status, so the caller must not use or release it afterwards. It needs
// GetErrorMessage and ReleaseStatus to be resolved already.
Result<void> OrtTable::check(OrtStatus* status) const {
    if (!status) return {};
    // The text belongs to the status, so it is copied into a string before the release below;
    // reading it afterwards would touch freed memory.
    std::string message = GetErrorMessage(status);
    ReleaseStatus(status);
    // Keeps the failure from reaching the user as a blank reason.
    if (message.empty()) message = "ONNX Runtime failed without a message";
    return fail(std::move(message));
}

// `api` must not be null and must point to a table reaching at least slot 100, the highest one
// read, since the slots are indexed without a length check. On false, `t` stays partly filled and
// its entries must not be called.
bool resolve_ort_table(OrtTable& t, const void* api) {
    resolve_all(t, static_cast<const void* const*>(api));
    return all_resolved(t);
}

}  // namespace vellumora::inference
