#pragma once
// The base addresses of the outside services of this area: the cloud language-model providers,
// the picture services and the public model hub. One table, so that tests can point every one
// of them at a fake; the hub can also be moved with VELLUMORA_MODEL_HUB_URL. And the port of the
// local model server.
//
// Safe from any thread.

#include <string>

namespace vellumora::llm {

struct Endpoints {
    std::string openai = "https://api.openai.com/v1";
    std::string openrouter = "https://openrouter.ai/api/v1";
    std::string anthropic = "https://api.anthropic.com/v1";
    std::string grok = "https://api.x.ai/v1";
    // The providers' OpenAI-compatible address of Gemini, and its own API for pictures.
    std::string gemini = "https://generativelanguage.googleapis.com/v1beta/openai";
    std::string gemini_native = "https://generativelanguage.googleapis.com/v1beta";
    std::string model_hub = "https://huggingface.co";
};

// The table in force: the built-in one, with the hub from VELLUMORA_MODEL_HUB_URL when that is
// set and not empty (read on every call), unless a test replaced the table. Development and test
// builds also take the cloud providers' addresses from VELLUMORA_OPENAI_URL,
// VELLUMORA_OPENROUTER_URL, VELLUMORA_ANTHROPIC_URL, VELLUMORA_GROK_URL and VELLUMORA_GEMINI_URL.
[[nodiscard]] Endpoints endpoints();
// Replaces the table (tests) until reset_endpoints() puts the built-in one back.
void set_endpoints(const Endpoints& table);
void reset_endpoints();

// The port of the local model server on 127.0.0.1.
inline constexpr int kLocalServerPort = 8081;
// kLocalServerPort. Development and test builds take another port from
// VELLUMORA_LOCAL_SERVER_PORT (a whole number from 1 to 65535; anything else is ignored), read on
// every call, so that tests run their stand-in server on a free port while the learner's own
// server may hold 8081.
[[nodiscard]] int local_server_port();

}  // namespace vellumora::llm
