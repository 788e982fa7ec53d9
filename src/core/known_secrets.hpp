#pragma once
// The secrets this process has held during its run: every value the credential store gave it
// or was given (provider keys, connector secrets, notification tokens and passwords, the sign-in
// store's data key) and the sign-in values that store keeps, so that text bound for a language
// model, such as a tool's result, can have each of them taken out wherever it turns up.
//
// One registry for the whole process: every credential store of it feeds the same one, and what
// it learnt stays until the process ends (a secret deleted from the store was held all the
// same). A value shorter than kMinMaskedBytes is not kept: masking it would garble ordinary
// text, and a secret that short protects nothing.
//
// Safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace vellumora {

inline constexpr std::size_t kMinMaskedBytes = 4;
inline constexpr std::string_view kMaskedSecret = "***";

// Adds `value` to the registry, with the form it has inside a JSON string and without its
// surrounding white space, where those differ from it.
void remember_secret(std::string_view value);

// `text` with every copy of every remembered secret replaced by kMaskedSecret, the longer
// secrets first (so one that holds another is masked whole).
[[nodiscard]] std::string mask_known_secrets(std::string text);

}  // namespace vellumora
