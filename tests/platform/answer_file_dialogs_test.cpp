/*
 * Checks file and message dialogs that take their answers from a file of JSON lines instead of a
 * user. A test appends lines to the file, opens dialogs and compares both what they return and
 * what they log. Each request takes the next non-blank line, so the order of the calls must match
 * the order of the lines. Without a usable answer a dialog behaves as if it had been cancelled.
 */
#include "platform/headless/answer_file_dialogs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/logging.hpp"
#include "support/temp_home.hpp"

namespace vellumora::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vellumora::testing::read_file;

class AnswerFileDialogsTest : public vellumora::testing::TempHomeTest {
  protected:
    // The base set-up has to run first, because it provides the directory that the answer file
    // lies in. The file itself is not created here. Logging to stdout is off, and the tests read
    // the log file instead.
    void SetUp() override {
        TempHomeTest::SetUp();
        logging::LogConfig quiet;
        quiet.to_stdout = false;
        logging::init_logging(quiet);
        answers = dir->path() / "answers.jsonl";
    }
    // Opens in append mode, so lines already answered stay in place and a dialog object that is
    // partway through the file goes on with the new ones.
    void append(const std::string& text) {
        std::ofstream out(answers, std::ios::app | std::ios::binary);
        out << text;
    }
    static FileRequest titled(std::string title, bool multiple = false) {
        FileRequest r;
        r.title = std::move(title);
        r.multiple = multiple;
        return r;
    }
    [[nodiscard]] std::vector<std::string> dialog_lines() const {
        std::vector<std::string> out;
        std::istringstream in(read_file(log_file()));
        for (std::string line; std::getline(in, line);) {
            // The offset 19 is the length of "[automation][INFO] ", so what is kept starts at the
            // word "dialog" and the time stamp before it is dropped.
            if (auto at = line.find("[automation][INFO] dialog "); at != std::string::npos)
                out.push_back(line.substr(at + 19));
        }
        return out;
    }
    fs::path answers;
};

TEST_F(AnswerFileDialogsTest, TakesAnswersInOrderAndLogsEachRequest) {
    AnswerFileDialogs d(answers);
    // The empty line in the middle is not an answer and must be skipped, or the second dialog
    // would come back empty.
    append("\"/m/Lesson.mp4\"\n\n[\"/m/a.mp4\", \"/m/b.mp4\"]\n");
    EXPECT_EQ(d.pick_files(titled("Relink \"Lesson\"")), std::vector<fs::path>{"/m/Lesson.mp4"});
    // A dialog for one file takes the first of several.
    EXPECT_EQ(d.pick_files(titled("Open")), std::vector<fs::path>{"/m/a.mp4"});
    // Answers added while the program runs are taken too.
    append("\"/tmp/out.zip\"\nnull\n2\ntrue\n");
    EXPECT_EQ(d.save_file(titled("Save")), fs::path("/tmp/out.zip"));
    EXPECT_EQ(d.pick_folder(titled("Folder")), std::nullopt);
    MessageRequest three;
    three.title = "Pick";
    three.buttons = {"a", "b", "c"};
    EXPECT_EQ(d.message(three), 2u);
    // The answer true accepts a message and gives button 0, even though this request lists no
    // buttons.
    EXPECT_EQ(d.message(MessageRequest{}), 0u);
    EXPECT_THAT(
        dialog_lines(),
        ElementsAre("dialog open \"Relink \\\"Lesson\\\"\" answered \"/m/Lesson.mp4\"",
                    "dialog open \"Open\" answered [\"/m/a.mp4\",\"/m/b.mp4\"]",
                    "dialog save \"Save\" answered \"/tmp/out.zip\"",
                    "dialog folder \"Folder\" answered null", "dialog message \"Pick\" answered 2",
                    "dialog message \"\" answered true"));
}

TEST_F(AnswerFileDialogsTest, CancelsWithoutAFileAndForAnswersThatDoNotFit) {
    AnswerFileDialogs none({});
    EXPECT_TRUE(none.pick_files(titled("Open")).empty());
    AnswerFileDialogs missing(dir->path() / "no-such-file");
    EXPECT_EQ(missing.save_file(titled("Save")), std::nullopt);

    AnswerFileDialogs d(answers);
    // Not JSON, a number for a file, a path for a message, a button past the last one, and a
    // last line still without its newline.
    append("not json\n7\n\"/x\"\n5\n\"/late\"");
    EXPECT_TRUE(d.pick_files(titled("A")).empty());
    EXPECT_EQ(d.save_file(titled("B")), std::nullopt);
    MessageRequest two;
    two.buttons = {"OK", "Cancel"};
    EXPECT_EQ(d.message(two), std::nullopt);
    EXPECT_EQ(d.message(two), std::nullopt);
    EXPECT_TRUE(d.pick_files(titled("C")).empty());
    EXPECT_THAT(dialog_lines().front(), HasSubstr("answered null"));
    // One line from each of the two objects without a file and five from the last one: cancelled
    // requests are logged too.
    EXPECT_EQ(dialog_lines().size(), 7u);
}

}  // namespace
}  // namespace vellumora::platform
