#include "inference/onnx_runtime.hpp"

#include <dlfcn.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "inference/onnx_model.hpp"

namespace vellumora::inference {
namespace {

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

// Slots of the function table (a C struct of function pointers, in this order since the first
// API version) that the program calls. Later versions only append slots.
enum Slot : std::size_t {
    kCreateStatus = 0,
    kGetErrorCode = 1,
    kGetErrorMessage = 2,
    kCreateEnv = 3,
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

// Values of the library's C enumerations used here.
constexpr int kErrorInvalidArgument = 2;  // OrtErrorCode
constexpr int kLoggingError = 3;          // OrtLoggingLevel: errors and fatal only
constexpr int kArenaAllocator = 1;        // OrtAllocatorType
constexpr int kMemTypeDefault = 0;        // OrtMemType
constexpr int kOnnxTypeTensor = 1;        // ONNXType
constexpr int kElementFloat = 1;          // ONNXTensorElementDataType
constexpr int kElementInt64 = 7;

ElementType element_type_of(int code) {
    switch (code) {
        case kElementFloat:
            return ElementType::Float32;
        case kElementInt64:
            return ElementType::Int64;
        default:
            return ElementType::Other;
    }
}

int element_code(ElementType t) { return t == ElementType::Int64 ? kElementInt64 : kElementFloat; }

std::size_t element_size(ElementType t) {
    return t == ElementType::Int64 ? sizeof(std::int64_t) : sizeof(float);
}

std::string shape_text(std::span<const std::int64_t> shape) {
    return fmt::format("[{}]", fmt::join(shape, ", "));
}

}  // namespace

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
    ~OrtTable() {
        if (cpu_memory) ReleaseMemoryInfo(cpu_memory);
        if (env) ReleaseEnv(env);
    }

    // Turns a status into a result: nullptr is success; otherwise its message, and the status
    // is released.
    [[nodiscard]] Result<void> check(OrtStatus* status) const {
        if (!status) return {};
        std::string message = GetErrorMessage(status);
        ReleaseStatus(status);
        if (message.empty()) message = "ONNX Runtime failed without a message";
        return fail(std::move(message));
    }
};

namespace {

template <class Fn>
void resolve(Fn& target, const void* const* table, Slot slot) {
    target = reinterpret_cast<Fn>(const_cast<void*>(table[slot]));
}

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

bool all_resolved(const OrtTable& t) {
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

// Major and minor of a version string "1.31.1"; none when it is not of that form.
std::optional<std::pair<int, int>> parse_version(std::string_view v) {
    int major = 0;
    int minor = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), major);
    if (ec != std::errc() || p == v.data() + v.size() || *p != '.') return std::nullopt;
    auto [q, ec2] = std::from_chars(p + 1, v.data() + v.size(), minor);
    if (ec2 != std::errc() || q == p + 1) return std::nullopt;
    return std::pair{major, minor};
}

// The oldest version whose table holds kOrtApiVersion.
constexpr int kOldestMinor = 28;

// A session of the real runtime.
class OrtOnnxSession final : public OnnxSession {
  public:
    // Holds the table (and so the environment) for as long as the session lives.
    OrtOnnxSession(std::shared_ptr<const OrtTable> t, OrtSession* s)
        : owner(std::move(t)), table(*owner), session(s) {}
    ~OrtOnnxSession() override { table.ReleaseSession(session); }
    OrtOnnxSession(const OrtOnnxSession&) = delete;
    OrtOnnxSession& operator=(const OrtOnnxSession&) = delete;

    // Reads the names, types and shapes of the inputs and outputs.
    Result<void> describe() {
        std::size_t in_count = 0;
        std::size_t out_count = 0;
        TRY(table.check(table.SessionGetInputCount(session, &in_count)));
        TRY(table.check(table.SessionGetOutputCount(session, &out_count)));
        for (std::size_t i = 0; i < in_count; ++i) in_info.push_back(TRY(info_of(i, true)));
        for (std::size_t i = 0; i < out_count; ++i) out_info.push_back(TRY(info_of(i, false)));
        return {};
    }

    const std::vector<TensorInfo>& inputs() const override { return in_info; }
    const std::vector<TensorInfo>& outputs() const override { return out_info; }

    Result<void> run(std::span<const TensorView> inputs, std::span<const std::string> output_names,
                     std::vector<OutputTensor>& results) override {
        Values in_values(table);
        Values out_values(table);
        in_names.clear();
        in_name_ptrs.clear();
        out_name_ptrs.clear();
        in_names.reserve(inputs.size());
        for (const auto& in : inputs) {
            std::size_t expected = 1;
            for (auto d : in.shape) {
                if (d < 0) return fail(fmt::format("input {}: negative dimension in {}", in.name,
                                                   shape_text(in.shape)));
                expected *= static_cast<std::size_t>(d);
            }
            if (expected != in.count) {
                return fail(fmt::format("input {}: {} values for the shape {}", in.name, in.count,
                                        shape_text(in.shape)));
            }
            OrtValue* v = nullptr;
            TRY(table.check(table.CreateTensorWithDataAsOrtValue(
                table.cpu_memory, const_cast<void*>(in.data), in.count * element_size(in.type),
                in.shape.data(), in.shape.size(), element_code(in.type), &v)));
            in_values.items.push_back(v);
            in_names.emplace_back(in.name);
        }
        for (const auto& n : in_names) in_name_ptrs.push_back(n.c_str());
        for (const auto& n : output_names) out_name_ptrs.push_back(n.c_str());
        out_values.items.assign(output_names.size(), nullptr);

        TRY(table.check(table.Run(session, nullptr, in_name_ptrs.data(),
                                  const_cast<const OrtValue* const*>(in_values.items.data()),
                                  in_values.items.size(), out_name_ptrs.data(),
                                  out_name_ptrs.size(), out_values.items.data())));

        results.resize(output_names.size());
        for (std::size_t i = 0; i < output_names.size(); ++i) {
            TRY(copy_out(out_values.items[i], results[i]));
        }
        return {};
    }

  private:
    // Values created for one run, released when the run ends however it ends.
    struct Values {
        explicit Values(const OrtTable& t) : table(t) {}
        ~Values() {
            for (auto* v : items) {
                if (v) table.ReleaseValue(v);
            }
        }
        const OrtTable& table;
        std::vector<OrtValue*> items;
    };

    Result<TensorInfo> info_of(std::size_t index, bool input) const {
        TensorInfo info;
        char* name = nullptr;
        TRY(table.check(input ? table.SessionGetInputName(session, index, table.allocator, &name)
                              : table.SessionGetOutputName(session, index, table.allocator, &name)));
        info.name = name ? name : "";
        if (name) (void)table.check(table.AllocatorFree(table.allocator, name));

        OrtTypeInfo* type_info = nullptr;
        TRY(table.check(input ? table.SessionGetInputTypeInfo(session, index, &type_info)
                              : table.SessionGetOutputTypeInfo(session, index, &type_info)));
        auto described = [&]() -> Result<void> {
            int onnx_type = 0;
            TRY(table.check(table.GetOnnxTypeFromTypeInfo(type_info, &onnx_type)));
            if (onnx_type != kOnnxTypeTensor) return {};
            const OrtTensorTypeAndShapeInfo* tensor = nullptr;
            TRY(table.check(table.CastTypeInfoToTensorInfo(type_info, &tensor)));
            if (!tensor) return {};
            int element = 0;
            TRY(table.check(table.GetTensorElementType(tensor, &element)));
            info.type = element_type_of(element);
            std::size_t rank = 0;
            TRY(table.check(table.GetDimensionsCount(tensor, &rank)));
            info.shape.assign(rank, 0);
            TRY(table.check(table.GetDimensions(tensor, info.shape.data(), rank)));
            return {};
        }();
        table.ReleaseTypeInfo(type_info);
        TRY(std::move(described));
        return info;
    }

    Result<void> copy_out(OrtValue* value, OutputTensor& out) const {
        out.type = ElementType::Other;
        out.shape.clear();
        out.f32.clear();
        out.i64.clear();
        if (!value) return {};
        OrtTensorTypeAndShapeInfo* info = nullptr;
        TRY(table.check(table.GetTensorTypeAndShape(value, &info)));
        auto described = [&]() -> Result<std::size_t> {
            int element = 0;
            TRY(table.check(table.GetTensorElementType(info, &element)));
            out.type = element_type_of(element);
            std::size_t rank = 0;
            TRY(table.check(table.GetDimensionsCount(info, &rank)));
            out.shape.assign(rank, 0);
            TRY(table.check(table.GetDimensions(info, out.shape.data(), rank)));
            std::size_t count = 0;
            TRY(table.check(table.GetTensorShapeElementCount(info, &count)));
            return count;
        }();
        table.ReleaseTensorTypeAndShapeInfo(info);
        const std::size_t count = TRY(std::move(described));
        if (out.type == ElementType::Other || count == 0) return {};
        void* data = nullptr;
        TRY(table.check(table.GetTensorMutableData(value, &data)));
        if (!data) return {};
        if (out.type == ElementType::Float32) {
            const auto* f = static_cast<const float*>(data);
            out.f32.assign(f, f + count);
        } else {
            const auto* i = static_cast<const std::int64_t*>(data);
            out.i64.assign(i, i + count);
        }
        return {};
    }

    std::shared_ptr<const OrtTable> owner;
    const OrtTable& table;
    OrtSession* session;
    std::vector<TensorInfo> in_info;
    std::vector<TensorInfo> out_info;
    // Reused between runs (one caller at a time).
    std::vector<std::string> in_names;
    std::vector<const char*> in_name_ptrs;
    std::vector<const char*> out_name_ptrs;
};

// Session settings for one session, released once the session is made.
Result<OrtSessionOptions*> make_options(const OrtTable& t, const SessionBuilder& builder) {
    OrtSessionOptions* options = nullptr;
    auto made = t.check(t.CreateSessionOptions(&options));
    if (!made) return fail(Error::wrap("Failed to create ONNX session builder", made.error()));
    auto configured = [&]() -> Result<void> {
        if (builder.intra_op_threads > 0) {
            TRY(t.check(t.SetIntraOpNumThreads(options, builder.intra_op_threads)));
        }
        if (builder.inter_op_threads > 0) {
            TRY(t.check(t.SetInterOpNumThreads(options, builder.inter_op_threads)));
        }
        return {};
    }();
    if (!configured) {
        t.ReleaseSessionOptions(options);
        return fail(Error::wrap("Failed to create ONNX session builder", configured.error()));
    }
    return options;
}

Result<std::unique_ptr<OnnxSession>> finish_session(std::shared_ptr<const OrtTable> t,
                                                    OrtSession* raw) {
    auto session = std::make_unique<OrtOnnxSession>(std::move(t), raw);
    TRY(session->describe());
    return std::unique_ptr<OnnxSession>(std::move(session));
}

// Runs the check model once; the answer must be exact (products of small binary fractions).
Result<void> run_self_check(const OnnxRuntime& runtime) {
    const std::string model = self_check_model();
    SessionBuilder builder;
    builder.intra_op_threads = 1;
    builder.inter_op_threads = 1;
    auto session = TRY(runtime.session_from_bytes(
        builder, std::as_bytes(std::span<const char>(model.data(), model.size()))));
    const auto& ins = session->inputs();
    const auto& outs = session->outputs();
    if (ins.size() != 1 || ins[0].name != "x" || ins[0].type != ElementType::Float32 ||
        ins[0].shape != std::vector<std::int64_t>{3} || outs.size() != 1 || outs[0].name != "y") {
        return fail("the check model's inputs and outputs read back wrong");
    }
    const float x[] = {2.0f, 0.5f, -1.0f};
    const std::int64_t shape[] = {3};
    const TensorView input = TensorView::f32("x", shape, x);
    const std::string names[] = {"y"};
    std::vector<OutputTensor> results;
    TRY(session->run(std::span(&input, 1), names, results));
    const std::vector<float> want = {2.0f, 1.0f, -3.0f};
    if (results.size() != 1 || results[0].type != ElementType::Float32 || results[0].f32 != want) {
        return fail("the check model gave a wrong answer");
    }
    return {};
}

}  // namespace

OnnxRuntime::~OnnxRuntime() = default;

Result<std::shared_ptr<OnnxRuntime>> OnnxRuntime::load(const std::filesystem::path& library) {
    // Never closed: the library keeps threads and static state that must outlive every session.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail(fmt::format("cannot open {}: {}", library.string(), why ? why : "unknown error"));
    }
    auto get_base = reinterpret_cast<OrtGetApiBaseFn>(dlsym(handle, "OrtGetApiBase"));
    if (!get_base) return fail(fmt::format("{} is not ONNX Runtime (no OrtGetApiBase)", library.string()));
    const OrtApiBase* base = get_base();
    if (!base || !base->GetApi || !base->GetVersionString) {
        return fail(fmt::format("{} gave no API base", library.string()));
    }
    const char* version = base->GetVersionString();
    std::string version_text = version ? version : "";
    const auto parsed = parse_version(version_text);
    if (!parsed || parsed->first != 1 || parsed->second < kOldestMinor) {
        return fail(fmt::format("{} is ONNX Runtime \"{}\"; version 1.{} or later of the 1.x line is needed",
                                library.string(), version_text, kOldestMinor));
    }
    const void* api = base->GetApi(kOrtApiVersion);
    if (!api) {
        return fail(fmt::format("ONNX Runtime {} does not serve API version {}", version_text,
                                kOrtApiVersion));
    }

    std::shared_ptr<OnnxRuntime> runtime(new OnnxRuntime());
    runtime->version_text = version_text;
    runtime->table = std::make_shared<OrtTable>();
    OrtTable& t = *runtime->table;
    resolve_all(t, static_cast<const void* const*>(api));
    if (!all_resolved(t)) return fail("self-check: the function table has empty entries");

    constexpr const char* kProbe = "vellumora self-check";
    OrtStatus* probe = t.CreateStatus(kErrorInvalidArgument, kProbe);
    if (!probe) return fail("self-check: no status was made");
    const bool round_trip = t.GetErrorCode(probe) == kErrorInvalidArgument &&
                            t.GetErrorMessage(probe) &&
                            std::strcmp(t.GetErrorMessage(probe), kProbe) == 0;
    t.ReleaseStatus(probe);
    if (!round_trip) return fail("self-check: a status did not read back as made");

    auto env = t.check(t.CreateEnv(kLoggingError, "vellumora", &t.env));
    if (!env) return fail(Error::wrap("self-check: creating the environment", env.error()));
    auto memory = t.check(t.CreateCpuMemoryInfo(kArenaAllocator, kMemTypeDefault, &t.cpu_memory));
    if (!memory) return fail(Error::wrap("self-check: CPU memory", memory.error()));
    auto allocator = t.check(t.GetAllocatorWithDefaultOptions(&t.allocator));
    if (!allocator) return fail(Error::wrap("self-check: default allocator", allocator.error()));

    auto checked = run_self_check(*runtime);
    if (!checked) return fail(Error::wrap("self-check", checked.error()));
    return runtime;
}

Result<std::unique_ptr<OnnxSession>> OnnxRuntime::session_from_file(
    const SessionBuilder& builder, const std::filesystem::path& path) const {
    const OrtTable& t = *table;
    OrtSessionOptions* options = TRY(make_options(t, builder));
    OrtSession* raw = nullptr;
    auto made = t.check(t.CreateSession(t.env, path.c_str(), options, &raw));
    t.ReleaseSessionOptions(options);
    TRY(std::move(made));
    return finish_session(table, raw);
}

Result<std::unique_ptr<OnnxSession>> OnnxRuntime::session_from_bytes(
    const SessionBuilder& builder, std::span<const std::byte> model) const {
    const OrtTable& t = *table;
    OrtSessionOptions* options = TRY(make_options(t, builder));
    OrtSession* raw = nullptr;
    auto made = t.check(t.CreateSessionFromArray(t.env, model.data(), model.size(), options, &raw));
    t.ReleaseSessionOptions(options);
    TRY(std::move(made));
    return finish_session(table, raw);
}

std::filesystem::path onnxruntime_library_path() {
    if (const char* env = std::getenv(kOrtLibraryEnv); env && *env) return env;
    if (auto dir = executable_dir()) return *dir / kOrtLibraryName;
    return kOrtLibraryName;
}

Result<std::shared_ptr<OnnxRuntime>> local_inference() {
    static const Result<std::shared_ptr<OnnxRuntime>> outcome =
        []() -> Result<std::shared_ptr<OnnxRuntime>> {
        const auto path = onnxruntime_library_path();
        auto loaded = OnnxRuntime::load(path);
        if (!loaded) {
            logging::warn("inference", "local inference is off: {}", loaded.error().text());
            return fail("Local inference is unavailable: " + loaded.error().text());
        }
        logging::info("inference", "ONNX Runtime {} loaded from {}", (*loaded)->version(),
                      path.string());
        return loaded;
    }();
    return outcome;
}

std::string self_check_model() {
    using namespace onnx_model;
    Graph g;
    g.name = "self_check";
    g.inputs.push_back(Value{"x", ElementType::Float32, {Dim{3, ""}}});
    g.outputs.push_back(Value{"y", ElementType::Float32, {Dim{3, ""}}});
    g.initializers.push_back(Initializer{"k", ElementType::Float32, {3}, {1.0f, 2.0f, 3.0f}, {}});
    g.nodes.push_back(Node{"Mul", {"x", "k"}, {"y"}, {}});
    return write_model(g);
}

}  // namespace vellumora::inference
