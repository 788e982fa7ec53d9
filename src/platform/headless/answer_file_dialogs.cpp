#include "platform/headless/answer_file_dialogs.hpp"

#include "core/logging.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>

namespace vellumora::platform {

namespace {

using nlohmann::json;

// The answer as parsed; a line that does not parse reads as null.
json parse_answer(const std::optional<std::string>& line) {
    if (!line) return nullptr;
    json v = json::parse(*line, nullptr, /*allow_exceptions=*/false);
    return v.is_discarded() ? json(nullptr) : v;
}

// The title as a JSON string, since titles hold quotation marks ("Relink "Lesson"").
void log_request(std::string_view kind, const std::string& title, const json& answer) {
    const auto text = [](const json& v) {
        return v.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    logging::info("automation", "dialog {} {} answered {}", kind, text(json(title)), text(answer));
}

std::vector<std::filesystem::path> paths_of(const json& answer) {
    std::vector<std::filesystem::path> out;
    if (answer.is_string()) out.emplace_back(answer.get<std::string>());
    if (answer.is_array()) {
        for (const auto& p : answer)
            if (p.is_string()) out.emplace_back(p.get<std::string>());
    }
    return out;
}

std::optional<std::filesystem::path> one_path(const json& answer) {
    if (!answer.is_string()) return std::nullopt;
    return std::filesystem::path(answer.get<std::string>());
}

}  // namespace

AnswerFileDialogs::AnswerFileDialogs(std::filesystem::path answers) : file(std::move(answers)) {}

std::optional<std::string> AnswerFileDialogs::next_line() {
    const std::size_t wanted = taken++;
    if (file.empty()) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kMaxAnswerFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::size_t index = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // A last line without its newline may still be being written.
            return std::nullopt;
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (index++ == wanted) return line;
    }
    return std::nullopt;
}

std::optional<std::size_t> AnswerFileDialogs::message(const MessageRequest& request) {
    std::scoped_lock guard(lock);
    const json answer = parse_answer(next_line());
    log_request("message", request.title.empty() ? request.text : request.title, answer);
    const std::size_t buttons = std::max<std::size_t>(request.buttons.size(), 1);
    if (answer.is_boolean())
        return answer.get<bool>() ? std::optional<std::size_t>(0) : std::nullopt;
    if (answer.is_number_unsigned() && answer.get<std::size_t>() < buttons)
        return answer.get<std::size_t>();
    return std::nullopt;
}

std::vector<std::filesystem::path> AnswerFileDialogs::pick_files(const FileRequest& request) {
    std::scoped_lock guard(lock);
    const json answer = parse_answer(next_line());
    log_request("open", request.title, answer);
    auto paths = paths_of(answer);
    if (!request.multiple && paths.size() > 1) paths.resize(1);
    return paths;
}

std::optional<std::filesystem::path> AnswerFileDialogs::pick_folder(const FileRequest& request) {
    std::scoped_lock guard(lock);
    const json answer = parse_answer(next_line());
    log_request("folder", request.title, answer);
    return one_path(answer);
}

std::optional<std::filesystem::path> AnswerFileDialogs::save_file(const FileRequest& request) {
    std::scoped_lock guard(lock);
    const json answer = parse_answer(next_line());
    log_request("save", request.title, answer);
    return one_path(answer);
}

}  // namespace vellumora::platform
