/*
 * Opens the ONNX Runtime library while the program runs and builds sessions on its C function
 * table. load() goes from the library to its version, the table, the environment and at last a
 * small model whose answer is compared, so a caller gets a runtime only after a complete run has
 * worked. Sessions share ownership of the table and can outlive the runtime object that made them.
 * Status results pass through the table's check(), which turns them into a Result that TRY can
 * hand on. local_inference() keeps one outcome for the whole process.
 */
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
#include "inference/ort_api.hpp"

namespace vellumora::inference {
namespace {

// An element type that maps to Other can still be described, but copy_out() takes no values from
// it.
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

// Works as a pair with element_size(): both treat whatever is not Int64 as float, so an input's
// type code and its byte count agree. A further element type has to be added to both.
int element_code(ElementType t) { return t == ElementType::Int64 ? kElementInt64 : kElementFloat; }

std::size_t element_size(ElementType t) {
    return t == ElementType::Int64 ? sizeof(std::int64_t) : sizeof(float);
}

std::string shape_text(std::span<const std::int64_t> shape) {
    return fmt::format("[{}]", fmt::join(shape, ", "));
}

// Major and minor of a version string "1.31.1"; none when it is not of that form.
std::optional<std::pair<int, int>> parse_version(std::string_view v) {
    int major = 0;
    int minor = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), major);
    // The end is tested before *p is read, so "1" alone is refused without reading past the text.
    if (ec != std::errc() || p == v.data() + v.size() || *p != '.') return std::nullopt;
    auto [q, ec2] = std::from_chars(p + 1, v.data() + v.size(), minor);
    // Text after the minor number is not looked at: "1.31.1" and "1.31" both give {1, 31}.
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
    // The body runs before the members are destroyed, so `owner` still keeps the table alive for
    // this call.
    ~OrtOnnxSession() override { table.ReleaseSession(session); }
    OrtOnnxSession(const OrtOnnxSession&) = delete;
    OrtOnnxSession& operator=(const OrtOnnxSession&) = delete;

    // Reads the names, types and shapes of the inputs and outputs.
    Result<void> describe() {
        // Appends to in_info and out_info without clearing them, so it must run once per session;
        // finish_session() does that before anyone else sees the session.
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
            // Starting at 1 makes an empty shape a scalar that needs one value. {2, 3} needs 6
            // values, and a shape with a zero in it needs none.
            std::size_t expected = 1;
            for (auto d : in.shape) {
                if (d < 0)
                    return fail(fmt::format("input {}: negative dimension in {}", in.name,
                                            shape_text(in.shape)));
                expected *= static_cast<std::size_t>(d);
            }
            if (expected != in.count) {
                return fail(fmt::format("input {}: {} values for the shape {}", in.name, in.count,
                                        shape_text(in.shape)));
            }
            // The runtime wraps the caller's memory instead of copying it, so in.data must stay
            // valid until the run is over. The const_cast is there because the C function takes a
            // plain void*.
            OrtValue* v = nullptr;
            TRY(table.check(table.CreateTensorWithDataAsOrtValue(
                table.cpu_memory, const_cast<void*>(in.data), in.count * element_size(in.type),
                in.shape.data(), in.shape.size(), element_code(in.type), &v)));
            // Stored as soon as it exists, so that a failure at a later input still releases this
            // one.
            in_values.items.push_back(v);
            in_names.emplace_back(in.name);
        }
        // Pointers are taken only once in_names is complete. Short strings hold their characters
        // inside the object, so a vector that moved its strings while growing would leave earlier
        // pointers dangling.
        for (const auto& n : in_names) in_name_ptrs.push_back(n.c_str());
        for (const auto& n : output_names) out_name_ptrs.push_back(n.c_str());
        // A null entry asks the runtime to allocate that output itself. Whatever it puts there
        // then belongs to out_values and is released on return.
        out_values.items.assign(output_names.size(), nullptr);

        TRY(table.check(table.Run(session, nullptr, in_name_ptrs.data(),
                                  const_cast<const OrtValue* const*>(in_values.items.data()),
                                  in_values.items.size(), out_name_ptrs.data(),
                                  out_name_ptrs.size(), out_values.items.data())));

        // Results follow the order of output_names. Tensors left from an earlier call are kept and
        // refilled, which lets their buffers be reused; after a failed copy the list may be only
        // partly filled.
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
                // Output entries stay null when the run fails before they are set.
                if (v) table.ReleaseValue(v);
            }
        }
        const OrtTable& table;
        std::vector<OrtValue*> items;
    };

    Result<TensorInfo> info_of(std::size_t index, bool input) const {
        TensorInfo info;
        char* name = nullptr;
        TRY(table.check(input
                            ? table.SessionGetInputName(session, index, table.allocator, &name)
                            : table.SessionGetOutputName(session, index, table.allocator, &name)));
        info.name = name ? name : "";
        // The runtime allocated the name, so it goes back through the same allocator once copied.
        // The outcome of freeing is dropped on purpose, since the name is already in hand.
        if (name) (void)table.check(table.AllocatorFree(table.allocator, name));

        OrtTypeInfo* type_info = nullptr;
        TRY(table.check(input ? table.SessionGetInputTypeInfo(session, index, &type_info)
                              : table.SessionGetOutputTypeInfo(session, index, &type_info)));
        // The lambda catches a failure of any step so that type_info is released on every path. A
        // TRY placed directly in the method would return past the release.
        auto described = [&]() -> Result<void> {
            int onnx_type = 0;
            TRY(table.check(table.GetOnnxTypeFromTypeInfo(type_info, &onnx_type)));
            // An input or output that is not a tensor is no error: it keeps its name and
            // TensorInfo's default type and shape.
            if (onnx_type != kOnnxTypeTensor) return {};
            const OrtTensorTypeAndShapeInfo* tensor = nullptr;
            // The result is a view into type_info, so it is not released by itself and must not be
            // used after type_info is gone.
            TRY(table.check(table.CastTypeInfoToTensorInfo(type_info, &tensor)));
            if (!tensor) return {};
            int element = 0;
            TRY(table.check(table.GetTensorElementType(tensor, &element)));
            info.type = element_type_of(element);
            std::size_t rank = 0;
            TRY(table.check(table.GetDimensionsCount(tensor, &rank)));
            info.shape.assign(rank, 0);
            // Dimensions the model leaves open come back as -1. run() refuses negative sizes, so a
            // caller has to fill in real ones before using this shape for an input.
            TRY(table.check(table.GetDimensions(tensor, info.shape.data(), rank)));
            return {};
        }();
        table.ReleaseTypeInfo(type_info);
        TRY(std::move(described));
        return info;
    }

    Result<void> copy_out(OrtValue* value, OutputTensor& out) const {
        // The tensor may hold the values of an earlier run, so it is emptied before anything can
        // fail or return early.
        out.type = ElementType::Other;
        out.shape.clear();
        out.f32.clear();
        out.i64.clear();
        if (!value) return {};
        OrtTensorTypeAndShapeInfo* info = nullptr;
        TRY(table.check(table.GetTensorTypeAndShape(value, &info)));
        // Same pattern as in info_of(), but this info is an object of its own and is released with
        // its own function.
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
        // Type and shape are already set here, so a {0, 4} float output is reported with its shape
        // and no values.
        if (out.type == ElementType::Other || count == 0) return {};
        void* data = nullptr;
        TRY(table.check(table.GetTensorMutableData(value, &data)));
        if (!data) return {};
        if (out.type == ElementType::Float32) {
            const auto* f = static_cast<const float*>(data);
            // The values are copied because the runtime's buffer goes away with the OrtValue when
            // run() returns.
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
        // A count of zero or less leaves the runtime's own default in place.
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
    // Ownership passes to the caller, which has to release the options after creating the session.
    return options;
}

Result<std::unique_ptr<OnnxSession>> finish_session(std::shared_ptr<const OrtTable> t,
                                                    OrtSession* raw) {
    // The session object takes over the raw handle first, so a failing describe() still releases
    // it.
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
    // Uses the same path as a real model, so session creation, the description of inputs and
    // outputs, the run and the copying of results are all exercised.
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
    // The model multiplies by {1, 2, 3}: 2 * 1 = 2, 0.5 * 2 = 1 and -1 * 3 = -3. Floats hold these
    // exactly, so a plain comparison is enough.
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
        return fail(
            fmt::format("cannot open {}: {}", library.string(), why ? why : "unknown error"));
    }
    auto get_base = reinterpret_cast<OrtGetApiBaseFn>(dlsym(handle, "OrtGetApiBase"));
    if (!get_base)
        return fail(fmt::format("{} is not ONNX Runtime (no OrtGetApiBase)", library.string()));
    const OrtApiBase* base = get_base();
    if (!base || !base->GetApi || !base->GetVersionString) {
        return fail(fmt::format("{} gave no API base", library.string()));
    }
    const char* version = base->GetVersionString();
    std::string version_text = version ? version : "";
    const auto parsed = parse_version(version_text);
    // Checked before the table is requested: "1.28.0" and "1.31.1" pass, while "1.27.2", "2.0.0"
    // and text that does not parse are refused.
    if (!parsed || parsed->first != 1 || parsed->second < kOldestMinor) {
        return fail(fmt::format(
            "{} is ONNX Runtime \"{}\"; version 1.{} or later of the 1.x line is needed",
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
    // Must come before the first call through the table, since the calls below go through its
    // entries.
    if (!resolve_ort_table(t, api)) return fail("self-check: the function table has empty entries");

    constexpr const char* kProbe = "vellumora self-check";
    // Making a status and reading back its code and text tries out the error functions before
    // later steps depend on them to report failures. A null status means success in this API, so
    // an error status has to be non-null.
    OrtStatus* probe = t.CreateStatus(kErrorInvalidArgument, kProbe);
    if (!probe) return fail("self-check: no status was made");
    const bool round_trip = t.GetErrorCode(probe) == kErrorInvalidArgument &&
                            t.GetErrorMessage(probe) &&
                            std::strcmp(t.GetErrorMessage(probe), kProbe) == 0;
    t.ReleaseStatus(probe);
    if (!round_trip) return fail("self-check: a status did not read back as made");

    // The environment, the CPU memory description and the allocator are stored in the table that
    // sessions share. All three must be there before the self-check: creating a session needs the
    // first, run() the second and info_of() the third.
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
    // Released before the outcome is looked at, so success and failure both free the options; the
    // finished session does not need them.
    t.ReleaseSessionOptions(options);
    TRY(std::move(made));
    // Passing the shared table, not the reference, is what lets the session keep it alive.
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

// A non-empty environment variable wins, then the directory of the executable. The bare file name
// is the last resort; without a slash in it, dlopen searches the system's library paths. Whether
// the file exists is not tested here, so a bad path shows up as a failed load().
std::filesystem::path onnxruntime_library_path() {
    if (const char* env = std::getenv(kOrtLibraryEnv); env && *env) return env;
    if (auto dir = executable_dir()) return *dir / kOrtLibraryName;
    return kOrtLibraryName;
}

Result<std::shared_ptr<OnnxRuntime>> local_inference() {
    // A local static is initialized once even when several threads arrive together; the others
    // wait for it. A failure is kept as well, so a library put in place later is picked up only
    // after a restart, and the log line below appears once.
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

// Builds y = x * k, element by element, with the constant k = {1, 2, 3}. run_self_check() relies
// on the names "x" and "y", the length 3 and these factors, so a change here needs the matching
// change there.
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
