#pragma once
// Failures travel as values: Result<T> holds either the value or an Error whose display text is
// exactly what the caller (and, for commands, the page) sees.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vellumora {

class Error {
public:
    Error() = default;
    explicit Error(std::string text) : text_(std::move(text)) {}
    Error(std::string code, std::string text) : code_(std::move(code)), text_(std::move(text)) {}

    // An outer message wrapping its cause: "outer: cause".
    [[nodiscard]] static Error wrap(std::string_view outer, const Error& cause) {
        Error e(std::string(outer) + ": " + cause.text_);
        e.code_ = cause.code_;
        return e;
    }

    // The display text: what a command answers and what the log shows.
    [[nodiscard]] const std::string& text() const { return text_; }
    // A machine-readable kind for callers that branch on it (empty when none), e.g. "DatabaseCorrupt".
    [[nodiscard]] const std::string& code() const { return code_; }

private:
    std::string code_;
    std::string text_;
};

template <class T>
using Result = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}
[[nodiscard]] inline std::unexpected<Error> fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}

}  // namespace vellumora

// Evaluates a Result; returns its error from the enclosing function, or yields its value.
#define TRY(expr)                                                           \
    __extension__({                                                         \
        auto&& try_result_ = (expr);                                        \
        if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
        std::move(try_result_).value();                                     \
    })

// Evaluates a Result whose failure is a programming error: aborts with its text.
#define MUST(expr)                                                          \
    __extension__({                                                         \
        auto&& must_result_ = (expr);                                       \
        if (!must_result_) ::vellumora::must_failed(must_result_.error().text(), #expr); \
        std::move(must_result_).value();                                    \
    })

namespace vellumora {
[[noreturn]] void must_failed(const std::string& text, const char* expr);
}
