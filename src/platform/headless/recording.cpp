#include "platform/headless/recording.hpp"

namespace vellumora::platform {

void ScriptedDialogs::script(Answer answer) {
    std::scoped_lock guard(lock);
    answers.push_back(std::move(answer));
}

std::vector<ScriptedDialogs::Asked> ScriptedDialogs::asked() const {
    std::scoped_lock guard(lock);
    return log;
}

ScriptedDialogs::Answer ScriptedDialogs::next() {
    if (answers.empty()) return std::monostate{};
    Answer a = std::move(answers.front());
    answers.pop_front();
    return a;
}

std::optional<std::size_t> ScriptedDialogs::message(const MessageRequest& request) {
    std::scoped_lock guard(lock);
    log.push_back({Asked::Kind::Message, request, {}});
    Answer a = next();
    if (auto* i = std::get_if<std::size_t>(&a)) return *i;
    return std::nullopt;
}

std::vector<std::filesystem::path> ScriptedDialogs::pick_files(const FileRequest& request) {
    std::scoped_lock guard(lock);
    log.push_back({Asked::Kind::PickFiles, {}, request});
    Answer a = next();
    if (auto* p = std::get_if<std::vector<std::filesystem::path>>(&a)) {
        if (!request.multiple && p->size() > 1) p->resize(1);
        return *p;
    }
    return {};
}

std::optional<std::filesystem::path> ScriptedDialogs::pick_folder(const FileRequest& request) {
    std::scoped_lock guard(lock);
    log.push_back({Asked::Kind::PickFolder, {}, request});
    Answer a = next();
    if (auto* p = std::get_if<std::vector<std::filesystem::path>>(&a); p && !p->empty()) return p->front();
    return std::nullopt;
}

std::optional<std::filesystem::path> ScriptedDialogs::save_file(const FileRequest& request) {
    std::scoped_lock guard(lock);
    log.push_back({Asked::Kind::SaveFile, {}, request});
    Answer a = next();
    if (auto* p = std::get_if<std::vector<std::filesystem::path>>(&a); p && !p->empty()) return p->front();
    return std::nullopt;
}

Result<void> RecordingOpener::open(const std::string& target) {
    std::scoped_lock guard(lock);
    targets.push_back(target);
    return {};
}

std::vector<std::string> RecordingOpener::opened() const {
    std::scoped_lock guard(lock);
    return targets;
}

}  // namespace vellumora::platform
