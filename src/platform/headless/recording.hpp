#pragma once
// Window-bound facilities without a window: they record what they were asked and answer as
// scripted. Used by vellumora-cli, the automation mode and the tests. Thread-safe.

#include <deque>
#include <mutex>
#include <variant>
#include <vector>

#include "platform/dialogs.hpp"
#include "platform/opener.hpp"

namespace vellumora::platform {

class ScriptedDialogs final : public Dialogs {
public:
    using Answer = std::variant<std::monostate,                        // cancel / close
                                std::size_t,                           // a button index
                                std::vector<std::filesystem::path>>;  // chosen paths

    // Queues the answer of the next dialog (of any kind). With nothing queued, every dialog is
    // cancelled (a message dialog answers nullopt).
    void script(Answer answer);

    struct Asked {
        enum class Kind { Message, PickFiles, PickFolder, SaveFile } kind;
        MessageRequest message;
        FileRequest file;
    };
    [[nodiscard]] std::vector<Asked> asked() const;

    std::optional<std::size_t> message(const MessageRequest& request) override;
    std::vector<std::filesystem::path> pick_files(const FileRequest& request) override;
    std::optional<std::filesystem::path> pick_folder(const FileRequest& request) override;
    std::optional<std::filesystem::path> save_file(const FileRequest& request) override;

private:
    Answer next();
    mutable std::mutex lock;
    std::deque<Answer> answers;
    std::vector<Asked> log;
};

class RecordingOpener final : public Opener {
public:
    [[nodiscard]] Result<void> open(const std::string& target) override;
    [[nodiscard]] std::vector<std::string> opened() const;

private:
    mutable std::mutex lock;
    std::vector<std::string> targets;
};

}  // namespace vellumora::platform
