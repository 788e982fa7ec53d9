#include "host/gtk/window_state.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"

namespace vellumora::gtk {

namespace {

nlohmann::json read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

}  // namespace

std::optional<WindowPlacement> load_window_placement(const std::filesystem::path& file,
                                                     std::string_view label) {
    auto all = read_all(file);
    auto it = all.find(label);
    if (it == all.end() || !it->is_object()) return std::nullopt;
    const auto& e = *it;
    auto integer = [&](const char* key) -> std::optional<int> {
        auto v = e.find(key);
        if (v == e.end() || !v->is_number_integer()) return std::nullopt;
        return v->get<int>();
    };
    auto x = integer("x"), y = integer("y"), w = integer("width"), h = integer("height");
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    WindowPlacement p{*x, *y, *w, *h, false};
    if (auto m = e.find("maximized"); m != e.end() && m->is_boolean()) p.maximized = m->get<bool>();
    return p;
}

Result<void> save_window_placement(const std::filesystem::path& file, std::string_view label,
                                   const WindowPlacement& p) {
    auto all = read_all(file);
    all[std::string(label)] = {{"x", p.x},
                               {"y", p.y},
                               {"width", p.width},
                               {"height", p.height},
                               {"maximized", p.maximized}};
    if (auto r = write_file_atomically(file, all.dump(), Durability::Plain); !r) {
        return fail(fmt::format("failed to write {}: {}", file.string(), r.error().text()));
    }
    return {};
}

}  // namespace vellumora::gtk
