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

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vellumora {

inline constexpr std::size_t kMinMaskedBytes = 4;
inline constexpr std::string_view kMaskedSecret = "***";

// Adds `value` to the registry, with the form it has inside a JSON string and without its
// surrounding white space, where those differ from it.
void remember_secret(std::string_view value);

// `text` with every copy of every remembered secret replaced by kMaskedSecret. Copies that
// overlap (one secret inside or across another) are replaced as one; copies that only touch
// each other each become one kMaskedSecret.
[[nodiscard]] std::string mask_known_secrets(std::string text);

// A fixed set of secrets (each of at least kMinMaskedBytes) searched for all at once: one pass
// over the text tries each position against the secrets that begin with the four bytes there,
// found through two small tables, and the masked text is written out once. The cost grows with
// the text and with the copies found, not with the number of secrets. Read only once made; any
// thread may apply it.
class SecretMask {
  public:
    explicit SecretMask(std::vector<std::string> secrets);

    [[nodiscard]] std::string apply(std::string_view text) const;
    [[nodiscard]] bool empty() const { return secrets.empty(); }

  private:
    // The end of the longest secret that begins at `at`, or 0.
    [[nodiscard]] std::size_t match_at(std::string_view text, std::size_t at) const;

    std::vector<std::string> secrets;        // longest first
    std::vector<std::uint64_t> first_pairs;  // the secrets' first two bytes, a bit each
    std::vector<std::uint64_t> first_quads;  // a hash of their first four bytes, a bit each
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_start;  // longest first
};

}  // namespace vellumora
