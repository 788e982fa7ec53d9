#pragma once
// The cloud voice over HTTP: its ten voices, the credential, the request body, one synthesis
// request ("/tts/bytes") and the decoding of the raw 44.1 kHz f32 audio it returns.
//
// The service address is built in; development and test builds (or VELLUMORA_DEV=1) read
// CARTESIA_API_BASE_URL, where plain http is allowed too. The credential is never written to a
// log or an error text.
//
// cartesia_tts_bytes blocks on the network: connecting may take 10 s, and the exchange ends when
// 60 s pass without a byte. Safe from any thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "tts/tts_preprocess.hpp"

namespace vellumora::tts {

inline constexpr std::string_view kCartesiaVersion = "2026-03-01";
inline constexpr std::string_view kCartesiaModel = "sonic-3.5";
inline constexpr std::uint32_t kCartesiaSampleRate = 44100;
inline constexpr std::string_view kCartesiaKeyVar = "CARTESIA_API_KEY";
inline constexpr std::string_view kCartesiaBaseUrlVar = "CARTESIA_API_BASE_URL";
inline constexpr std::string_view kCartesiaAuthNotSet = "Cartesia auth not set";

// Limits of one synthesis request.
inline constexpr std::chrono::seconds kCartesiaConnectLimit{10};
inline constexpr std::chrono::seconds kCartesiaIdleLimit{60};
inline constexpr std::size_t kCartesiaMaxBody = 64u << 20;

struct VoiceEntry {
    std::string_view id;
    std::string_view label;
};
extern const std::array<VoiceEntry, 10> kCartesiaVoices;

// CARTESIA_API_KEY trimmed; none when unset, not UTF-8 or blank.
[[nodiscard]] std::optional<std::string> cartesia_api_key();
// The key, or kCartesiaAuthNotSet.
[[nodiscard]] Result<std::string> cartesia_auth_or_error(const std::optional<std::string>& key);
// `id` when it is exactly one of the ten voice ids, else the first voice's.
[[nodiscard]] std::string cartesia_voice_id(const std::optional<std::string>& id);

// The service's base address (scheme and host, no trailing "/").
[[nodiscard]] std::string cartesia_base_url();

// {"emotion", "speed" (0.6 to 1.5), "volume" (0.5 to 2.0)}, each only when set; the numbers are
// the 32-bit values widened, a value that is not finite as null.
[[nodiscard]] Json voice_params_json(const VoiceParams& params);
// The synthesis body (keys in byte order; "generation_config" only with a field set).
[[nodiscard]] Json cartesia_request_json(std::string_view transcript, std::string_view voice_id,
                                         std::string_view language, const VoiceParams& params);

struct CartesiaClient {
    std::string credential;
};
[[nodiscard]] CartesiaClient cartesia_client_new(std::string credential);

// The bytes as little-endian f32 samples; a final group of fewer than four bytes is ignored.
[[nodiscard]] std::vector<float> collect_f32_samples(std::string_view bytes);

// One synthesis: the decoded 44.1 kHz mono samples. Errors: "Cartesia request: {failure}",
// "Cartesia API {status} {reason}: {body}", "Cartesia body: {failure}" (among them "reply too
// large" past 64 MiB), "Cartesia: unexpected byte count {n}".
[[nodiscard]] Result<std::vector<float>> cartesia_tts_bytes(const CartesiaClient& client,
                                                            std::string_view transcript,
                                                            std::string_view voice_id,
                                                            std::string_view language,
                                                            const VoiceParams& params);

}  // namespace vellumora::tts
