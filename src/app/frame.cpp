/*
 * Holds the parts of the frame that need no template: the texts for refused parameters, the
 * building of work keys and the answering of JSON trees. Failures travel back as text, which the
 * frame rejects the call with before the body runs.
 */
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

// A member that is present but null gives a pointer to a null value, not nullptr, so callers can
// tell it from a missing one.
const Json* member(const Json& payload, std::string_view key) {
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(key);
    return it == payload.end() ? nullptr : &*it;
}

// Copies literal text and fills in placeholders from left to right. With modelId "base",
// "model-download:{modelId}" has its braces at 15 and 23: the text before 15 is copied, "base" is
// appended, and `at` becomes 24, the end.
std::expected<std::string, std::string> work_key(const Invocation& inv, std::string_view pattern) {
    std::string out;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const auto open = pattern.find('{', at);
        const auto close =
            open == std::string_view::npos ? std::string_view::npos : pattern.find('}', open);
        if (close == std::string_view::npos) {
            out.append(pattern.substr(at));
            break;
        }
        out.append(pattern.substr(at, open - at));
        const std::string_view key = pattern.substr(open + 1, close - open - 1);
        // Checked per placeholder, so a pattern without any also works for a call with a bytes
        // payload.
        if (!std::holds_alternative<Json>(inv.payload)) {
            return std::unexpected(
                invalid_args(inv.name, key, bytes_payload_detail(inv.name, key)));
        }
        const Json* value = member(std::get<Json>(inv.payload), key);
        if (!value) {
            return std::unexpected(invalid_args(inv.name, key, missing_key_detail(inv.name, key)));
        }
        if (value->is_string()) {
            out.append(value->get_ref<const std::string&>());
        } else if (value->is_number_integer()) {
            // is_number_integer also holds for unsigned values, and one above the signed range,
            // such as 18446744073709551615, would come out as -1 through int64_t.
            out.append(value->is_number_unsigned() ? std::to_string(value->get<std::uint64_t>())
                                                   : std::to_string(value->get<std::int64_t>()));
        } else {
            return std::unexpected(
                invalid_args(inv.name, key, mismatch_detail(*value, "a string or an integer")));
        }
        at = close + 1;
    }
    return out;
}

namespace {

template <class J>
void answer_json(Responder& r, const J& j) {
    // Serialising can fail, and the call is then rejected instead, so either way it gets one
    // answer.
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
