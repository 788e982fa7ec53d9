#include "app/frame.hpp"

#include <fmt/format.h>

namespace vellumora::frame {

std::string bytes_payload_detail(std::string_view name, std::string_view key) {
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", name,
                       key);
}

std::string missing_key_detail(std::string_view name, std::string_view key) {
    return fmt::format("command {} missing required key {}", name, key);
}

std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, name, detail);
}

std::string state_not_managed(std::string_view name, std::string_view key) {
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
        key, name);
}

const Json* member(const Json& payload, std::string_view key) {
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(key);
    return it == payload.end() ? nullptr : &*it;
}

namespace {

template <class J>
void answer_json(Responder& r, const J& j) {
    auto text = dump_compact(j);
    if (!text) {
        r.reject("JSON error: " + text.error().text());
        return;
    }
    r.resolve(std::move(*text));
}

}  // namespace

void answer_json_value(Responder& r, const OrderedJson& j) { answer_json(r, j); }
void answer_json_value(Responder& r, const Json& j) { answer_json(r, j); }

}  // namespace vellumora::frame
