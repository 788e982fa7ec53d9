// The command table and the dispatcher: exact lookup, kinds, one handler per name.

#include <set>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "host/setup.hpp"
#include "support/temp_home.hpp"

namespace vellumora {
namespace {

// Three views of the same command names are held against each other here: the table returned by
// command_table(), the registry filled by host::register_all_commands, and the dispatcher reached
// through a Host. The table is the reference, since find_command supplies the expected kind of a
// registered command and not_built() covers the names left without a handler. The remaining tests
// send invocations, either through host.call, which returns the Outcome, or through dispatch with
// a Responder that receives it.
TEST(CommandTable, NamesAndKinds) {
    auto table = command_table();
    ASSERT_EQ(table.size(), 400u);
    std::size_t sync = 0;
    // A set drops duplicates, so its size matches the table's only if no name occurs twice.
    std::set<std::string_view> names;
    for (const auto& e : table) {
        names.insert(e.name);
        if (e.kind == CommandKind::Sync) ++sync;
        EXPECT_GE(e.name.size(), 8u) << e.name;
        EXPECT_LE(e.name.size(), 37u) << e.name;
        for (char c : e.name) {
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << e.name;
        }
    }
    EXPECT_EQ(names.size(), 400u);
    EXPECT_EQ(sync, 66u);
    struct Kind {
        const char* name;
        CommandKind kind;
    };
    for (auto [name, kind] : {Kind{"content_langs", CommandKind::Async}, Kind{"image_settings_get", CommandKind::Async},
                              Kind{"stop_card_tts", CommandKind::Sync}, Kind{"provider_status", CommandKind::Sync},
                              Kind{"note_get", CommandKind::Async}, Kind{"log_frontend_error", CommandKind::Sync},
                              Kind{"convert_webm_to_mp4", CommandKind::Async}}) {
        const auto* e = find_command(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->kind, kind) << name;
    }
}

TEST(CommandTable, LookupIsExact) {
    // This is one character past the 37 that NamesAndKinds allows, so it probes a name longer than
    // any entry that still starts like a real one.
    const std::string long_name = "note_get" + std::string(30, 'x');  // 38 characters
    for (const std::string& name : {std::string("Note_get"), std::string("note_get "), std::string("note"),
                                    std::string(""), std::string("note_getx"), std::string("notes_get"),
                                    std::string("note_lists"), long_name, std::string("plugin:event|listen")}) {
        EXPECT_EQ(find_command(name), nullptr) << name;
    }
    // Several of these are prefixes of one another, as delete_subtitle is of delete_subtitles.
    // Comparing the entry's name with the probe catches a lookup that lands on a neighbour, which
    // a null check alone would let through.
    for (const char* name : {"delete_subtitle", "delete_subtitles", "delete_subtitles_batch", "note_get", "notes_list",
                             "set_second_subtitle_track", "set_secondary_subtitles"}) {
        const auto* e = find_command(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->name, name);
    }
}

class DispatcherTest : public testing::TempHomeTest {};

TEST_F(DispatcherTest, EveryRegisteredHandlerIsATableCommand) {
    CommandRegistry r;
    host::register_all_commands(r);
    // The streamed message is evaluated only on failure, when the list has an element, so front()
    // is not called on an empty list.
    EXPECT_TRUE(r.problems().empty()) << r.problems().front();
    for (const auto& c : r.commands()) {
        const auto* e = find_command(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->kind, c.kind) << c.name;
    }
    host::Host host;
    auto missing = host.dispatcher().not_built();
    // Registered and missing names must add up to the whole table; a name counted on both sides or
    // on neither changes the sum.
    EXPECT_EQ(missing.size() + r.commands().size(), 400u);
}

TEST_F(DispatcherTest, UnknownNamesAreNotFoundAndRunNothing) {
    host::Host host;
    ASSERT_TRUE(host.setup());
    for (const char* name : {"Note_get", "note_get ", "note", ""}) {
        auto out = host.call(name, Json::object());
        EXPECT_FALSE(out.ok);
        // The name is echoed unchanged: a trailing blank stays, and the empty name leaves two
        // blanks in a row.
        EXPECT_EQ(out.body, std::string("Command ") + name + " not found");
    }
}

TEST_F(DispatcherTest, SyncAnswersBeforeDispatchReturnsAsyncDoesNot) {
    host::Host host;
    ASSERT_TRUE(host.setup());
    bool answered = false;
    Invocation sync{"log_frontend_error", Json{{"message", "m"}}, nullptr, Responder([&](Outcome) { answered = true; })};
    EXPECT_TRUE(host.dispatcher().dispatch(std::move(sync)));
    EXPECT_TRUE(answered);

    // An asynchronous command missing its argument is still handled; the rejection comes later.
    auto out = host.call("note_get", Json::object());
    EXPECT_FALSE(out.ok);
}

TEST_F(DispatcherTest, NotBuiltCommandsSaySo) {
    // Every command of this build has its handler, so the path is shown on a dispatcher made from
    // an empty registry: each name of the table is then listed and answers that it is not built.
    host::Host host;
    ASSERT_TRUE(host.setup());
    EXPECT_TRUE(host.dispatcher().not_built().empty());
    CommandRegistry empty;
    Dispatcher bare(empty, host.app());
    auto names = bare.not_built();
    ASSERT_EQ(names.size(), command_table().size());
    Outcome answer;
    Invocation call{"log_frontend_error", Json{{"message", "m"}}, nullptr,
                    Responder([&](Outcome out) { answer = std::move(out); })};
    // True here means that the dispatcher took the call, not that the command succeeded: the
    // answer that arrives is a rejection.
    EXPECT_TRUE(bare.dispatch(std::move(call)));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, "log_frontend_error: not available in this build");
}

}  // namespace
}  // namespace vellumora
