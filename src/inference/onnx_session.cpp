/*
 * Puts cheap checks in front of session making: a builder carries the shared runtime, and both
 * factories test it before dereferencing it and passing the request on.
 */
#include "inference/onnx_session.hpp"

#include <system_error>

#include <fmt/format.h>

#include "inference/onnx_runtime.hpp"

namespace vellumora::inference {

Result<SessionBuilder> session_builder() {
    auto runtime = TRY(local_inference());
    return SessionBuilder{std::move(runtime), 0, 0};
}

Result<std::unique_ptr<OnnxSession>> onnx_session_from_file(const SessionBuilder& builder,
                                                            const std::filesystem::path& path) {
    std::error_code ec;
    // With an error_code, exists() does not throw; a path that cannot be examined gives false and
    // is reported as not found.
    if (!std::filesystem::exists(path, ec)) {
        return fail(fmt::format("Model file not found: {}", path.string()));
    }
    // A default-constructed builder holds no runtime.
    if (!builder.runtime) return fail("Local inference is unavailable: no runtime");
    return builder.runtime->session_from_file(builder, path);
}

Result<std::unique_ptr<OnnxSession>> onnx_session_from_bytes(const SessionBuilder& builder,
                                                             std::span<const std::byte> model) {
    if (!builder.runtime) return fail("Local inference is unavailable: no runtime");
    return builder.runtime->session_from_bytes(builder, model);
}

}  // namespace vellumora::inference
