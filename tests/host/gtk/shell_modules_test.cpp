/*
 * Checks how a call from the page is routed: permission is decided first, then a shell module or
 * the program's dispatcher answers. The fixture's call() builds the invocation, hands it to
 * route_call and runs the host's loop until the outcome has arrived. The modules work on a fake
 * window, scripted dialogs and callbacks owned by the fixture, so a test reads the reply and then
 * looks at those objects for the effect. Two tests put in modules with other services, one for the
 * updater and one with none at all. Refusals are compared word for word, because the page receives
 * these texts.
 */
#include "host/gtk/shell_modules.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/update_service.hpp"
#include "host/gtk/product.hpp"
#include "host/setup.hpp"
#include "platform/headless/recording.hpp"
#include "shell/picked_files.hpp"
#include "support/temp_home.hpp"

namespace vellumora::gtk {
namespace {

using nlohmann::json;

TEST(Acl, TableHas124SortedUniqueNames) {
    auto table = allowed_module_commands();
    ASSERT_EQ(table.size(), 124u);
    // Strictly rising neighbours prove both the order and that no name occurs twice.
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name);
    // Gives a name's index, or 124 when it is not in the table, so the comparison below can hold
    // only if the deep-link name is present.
    auto pos = [&](std::string_view n) {
        return std::find_if(table.begin(), table.end(),
                            [&](const auto& c) { return c.name == n; }) -
               table.begin();
    };
    EXPECT_LT(pos("plugin:deep-link|get_current"), pos("plugin:dialog|message"));
    EXPECT_EQ(table[7].name, "plugin:app|version");  // the last of the "app" names
}

TEST(Acl, ChecksExactNameWindowAndOrigin) {
    // A caller is the label of its window and whether its page is local; a command is allowed only
    // when name, label and origin all fit.
    const Caller main_local{"main", true};
    struct Case {
        std::string name;
        Caller caller;
        bool allowed;
    };
    // The refused rows change one thing at a time: another command of the same module, a capital
    // letter, a trailing space, another window, a page that is not local. Names are therefore
    // compared as they are, without trimming or folding case.
    const std::vector<Case> cases{
        {"plugin:window|set_title", main_local, true},
        {"plugin:window|set_fullscreen", main_local, true},
        {"plugin:webview|set_webview_zoom", main_local, true},
        {"plugin:dialog|message", main_local, true},
        {"plugin:window|set_size", main_local, false},
        {"plugin:webview|set_webview_size", main_local, false},
        {"plugin:log|log", main_local, false},
        {"plugin:window-state|save_window_state", main_local, false},
        {"plugin:dialog|confirm", main_local, false},
        {"plugin:window|Set_title", main_local, false},
        {"plugin:window|set_title ", main_local, false},
        {"plugin:window|set_title", Caller{"other", true}, false},
        {"plugin:window|set_title", Caller{"main", false}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(acl_allows(c.name, c.caller), c.allowed) << c.name;
    EXPECT_EQ(acl_refusal_text("plugin:window|set_size"),
              "Command plugin:window|set_size not allowed by ACL");
}

// Keeps the last value it was given. The starting values (no title, not full screen, zoom 1.0) let
// a test show that a refused call changed nothing.
class FakeWindow final : public WindowControl {
  public:
    void set_title(const std::string& t) override { title = t; }
    [[nodiscard]] bool is_fullscreen() const override { return fullscreen; }
    void set_fullscreen(bool on) override { fullscreen = on; }
    void set_zoom(double f) override { zoom = f; }
    std::string title;
    bool fullscreen = false;
    double zoom = 1.0;
};

// The bridge's routing against the real dispatcher of the headless host.
class RouteCallTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        host = std::make_unique<host::Host>();
        ASSERT_TRUE(host->setup().has_value());
        // The services hold plain pointers to the fixture's window and dialogs, so both have to
        // outlive the modules built from them.
        ShellServices services;
        services.window = &window;
        services.dialogs = &dialogs;
        services.start_links = links;
        services.restart = [this] { restarted = true; };
        // The state comes from the same host whose dispatcher serves the program's commands, so a
        // path the dialogs record here is known to those commands too. The lookup may find
        // nothing, hence the checks in both callbacks.
        auto picked = host->app().states().try_get<shell::PickedFilesState>();
        services.remember_picked = [picked](const std::string& path) {
            if (picked) picked->remember_picked_path(path);
        };
        services.remember_save_target = [picked](const std::string& path) {
            if (picked) picked->remember_save_target(path);
        };
        modules = std::make_unique<ShellModules>(std::move(services));
    }
    // The modules go before the host, the reverse of how they were built.
    void TearDown() override {
        modules.reset();
        host.reset();
        TempHomeTest::TearDown();
    }

    // Sends one call the way a page would and waits for its outcome. By default the caller is the
    // local page in the main window, with an empty argument object.
    Outcome call(std::string name, json args = json::object(), Caller caller = {"main", true}) {
        std::optional<Outcome> result;
        auto loop = &host->loop();
        // The answer may come on another thread, as with the updater, or before route_call has
        // returned. Posting it to the loop means result is written only on the thread that waits
        // for it, and both cases work alike.
        Responder responder([loop, &result](Outcome o) {
            loop->post([&result, o = std::move(o)]() mutable { result = std::move(o); });
        });
        route_call(Invocation{std::move(name), std::move(args), &host->app(), responder}, caller,
                   *modules, host->dispatcher());
        // Returning only after the answer is stored keeps the reference to result valid while the
        // posted task runs.
        loop->run_until([&] { return result.has_value(); });
        return *result;
    }

    std::unique_ptr<host::Host> host;
    FakeWindow window;
    platform::ScriptedDialogs dialogs;
    std::vector<std::string> links;
    bool restarted = false;
    // Declared last, so it is destroyed first, while the window and dialogs it points to still
    // exist.
    std::unique_ptr<ShellModules> modules;
};

TEST_F(RouteCallTest, RejectionsReadExactlyAsTheFrameWritesThem) {
    struct Case {
        std::string name;
        std::string error;
    };
    // The rows take different ways out: a program command without its argument, an unknown program
    // command, two module commands the table does not allow, and one it allows but no module
    // provides.
    const std::vector<Case> cases{
        {"log_frontend_error",
         "invalid args `message` for command `log_frontend_error`: command log_frontend_error "
         "missing required key "
         "message"},
        {"no_such_command", "Command no_such_command not found"},
        {"plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"},
        {"plugin:dialog|confirm", "Command plugin:dialog|confirm not allowed by ACL"},
        {"plugin:menu|new", "Command plugin:menu|new is not available in this build"},
    };
    for (const auto& c : cases) {
        Outcome o = call(c.name);
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.body, c.error);
    }
    // The same name answers the local page in a later test, so here the origin alone causes the
    // refusal.
    Outcome remote = call("plugin:app|version", json::object(), Caller{"main", false});
    EXPECT_EQ(remote.body, "Command plugin:app|version not allowed by ACL");
}

TEST_F(RouteCallTest, ProgramCommandsReachTheDispatcher) {
    Outcome o = call("log_frontend_error", json{{"message", "boom"}});
    EXPECT_TRUE(o.ok) << o.body;
    // A successful body is JSON text, so a command with nothing to return answers "null" and not
    // an empty string.
    EXPECT_EQ(o.body, "null");
}

TEST_F(RouteCallTest, WindowAppAndEventModules) {
    // The version is dumped as JSON because the reply carries the quotes as well.
    EXPECT_EQ(call("plugin:app|version").body, json(std::string(product_version())).dump());
    EXPECT_EQ(call("plugin:app|name").body, "\"Vellumora\"");
    EXPECT_EQ(call("plugin:app|identifier").body, "\"com.vellumora.player\"");

    EXPECT_TRUE(call("plugin:window|set_title", json{{"label", "main"}, {"value", "Clip 1"}}).ok);
    EXPECT_EQ(window.title, "Clip 1");
    // A failed call gives plain text instead of JSON and names the command without its module
    // prefix.
    EXPECT_EQ(call("plugin:window|set_title", json{{"label", "main"}}).body,
              "invalid args `value` for command `set_title`: command set_title missing required "
              "key value");
    EXPECT_TRUE(call("plugin:window|set_fullscreen", json{{"value", true}}).ok);
    EXPECT_EQ(call("plugin:window|is_fullscreen").body, "true");
    EXPECT_TRUE(call("plugin:webview|set_webview_zoom", json{{"value", 1.25}}).ok);
    EXPECT_DOUBLE_EQ(window.zoom, 1.25);
    // Zero is a number but no usable zoom factor, so it is refused.
    EXPECT_FALSE(call("plugin:webview|set_webview_zoom", json{{"value", 0}}).ok);

    Outcome first = call("plugin:event|listen", json{{"event", "navigate"}});
    Outcome second = call("plugin:event|listen", json{{"event", "menu:open-file"}});
    ASSERT_TRUE(first.ok && second.ok);
    // Each subscription gets an id of its own, which the page hands back to end exactly that one.
    EXPECT_NE(first.body, second.body);
    EXPECT_EQ(modules->subscriptions().size(), 2u);
    // The id in the reply is JSON text and is parsed back into a number. Removing it takes the
    // count from 2 to 1, so the other subscription stays.
    EXPECT_TRUE(call("plugin:event|unlisten",
                     json{{"event", "navigate"}, {"eventId", json::parse(first.body)}})
                    .ok);
    EXPECT_EQ(modules->subscriptions().size(), 1u);
}

TEST_F(RouteCallTest, DialogsDeepLinksUpdaterAndRestart) {
    // One script() call supplies the answer to one dialog. The next open has none left and
    // therefore reads as cancelled.
    dialogs.script(std::vector<std::filesystem::path>{"/tmp/a.mp4", "/tmp/b.mp4"});
    Outcome many =
        call("plugin:dialog|open",
             json{{"options",
                   {{"multiple", true},
                    {"filters", json::array({{{"name", "Video"}, {"extensions", {"mp4"}}}})}}}});
    // With "multiple" the reply is an array; without it, as in the folder case further down, a
    // single string.
    EXPECT_EQ(many.body, R"(["/tmp/a.mp4","/tmp/b.mp4"])");
    ASSERT_EQ(dialogs.asked().size(), 1u);
    // The page's filters must reach the dialog itself, so the recorded question is checked along
    // with the answer.
    EXPECT_EQ(dialogs.asked()[0].file.filters.at(0).extensions.at(0), "mp4");
    EXPECT_EQ(call("plugin:dialog|open", json{{"options", json::object()}}).body,
              "null");  // cancelled
    dialogs.script(std::vector<std::filesystem::path>{"/tmp/music"});
    EXPECT_EQ(call("plugin:dialog|open", json{{"options", {{"directory", true}}}}).body,
              "\"/tmp/music\"");
    EXPECT_EQ(call("plugin:dialog|save", json{{"options", json::object()}}).body, "null");
    // A chosen save target is recorded, though the file does not exist yet, and only it.
    const auto target = dir->path() / "clip.mp3";
    dialogs.script(std::vector<std::filesystem::path>{target});
    EXPECT_EQ(call("plugin:dialog|save", json{{"options", json::object()}}).body,
              json(target.string()).dump());
    const auto picked = host->app().states().try_get<shell::PickedFilesState>();
    EXPECT_TRUE(picked->is_save_target(target.string()));
    EXPECT_FALSE(picked->is_save_target((dir->path() / "other.mp3").string()));
    // The scripted 0 is the answer to the message dialog, and the page receives it as true.
    dialogs.script(std::size_t{0});
    EXPECT_EQ(call("plugin:dialog|message", json{{"message", "Saved"}, {"kind", "warning"}}).body,
              "true");
    EXPECT_EQ(dialogs.asked().back().message.icon, platform::MessageIcon::Warning);

    // With no links the reply is null, not an empty array.
    EXPECT_EQ(call("plugin:deep-link|get_current").body, "null");
    // Links of later launches are kept for a page that was not listening when they came.
    modules->remember_links({"vellumora://auth-callback?code=1"});
    // A second batch is added after the first and does not replace it: one link and then two give
    // three, in the order they came.
    modules->remember_links({"vellumora://x", "vellumora://y"});
    EXPECT_EQ(call("plugin:deep-link|get_current").body,
              R"(["vellumora://auth-callback?code=1","vellumora://x","vellumora://y"])");

    // Without an updater there is never an update.
    EXPECT_EQ(call("plugin:updater|check").body, "null");
    // Installing without an available update is an error with a text, while the check before it
    // simply answers null.
    EXPECT_EQ(call("plugin:updater|download_and_install").body,
              "updater: there is no update to install");

    EXPECT_TRUE(call("plugin:process|restart").ok);
    EXPECT_TRUE(restarted);
}

// The update check and install run off the window's thread and report the download to the page.
TEST_F(RouteCallTest, TheUpdaterAnswersThroughTheModulesWithProgressEvents) {
    testing::UpdateSigningKey key;
    testing::FakeUpdateService service;
    // 600 * 1024 is 614,400 bytes, the contentLength expected in the "Started" event.
    const std::string payload(600 * 1024, 'p');
    service.publish("0.4.0", payload, key.sign(payload), "Faster start.");
    // The updater is pointed at a small file in the temporary folder, so the install has something
    // to replace other than the running test.
    const auto program = dir->path() / "vellumora-copy";
    { std::ofstream(program) << "old"; }

    // Progress is emitted away from the thread that runs the test, so the list is only touched
    // under this lock, also when it is read at the end.
    std::mutex lock;
    std::vector<json> events;
    ShellServices services;
    // The running version is given as 0.3.0, lower than the published 0.4.0, so the check has an
    // update to offer.
    services.updater = std::make_shared<host::Updater>(
        host::UpdaterSettings{service.manifest_url(), key.public_key_setting(), false}, "0.3.0",
        program);
    services.emit = [&](std::string_view event, const json& p) {
        std::scoped_lock guard(lock);
        if (event == kUpdaterProgressEvent) events.push_back(p);
    };
    // These modules replace the fixture's and have no window or dialogs; call() uses whichever
    // modules are set at the time.
    modules = std::make_unique<ShellModules>(std::move(services));

    const json offer = json::parse(call("plugin:updater|check").body);
    EXPECT_EQ(offer["version"], "0.4.0");
    EXPECT_EQ(offer["body"], "Faster start.");
    Outcome installed = call("plugin:updater|download_and_install");
    ASSERT_TRUE(installed.ok) << installed.body;
    std::scoped_lock guard(lock);
    // At least one "Started", one "Progress" and one "Finished". How many chunks the download
    // arrives in is not fixed, so only the minimum is checked.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), json::parse(R"({"event":"Started","data":{"contentLength":614400}})"));
    EXPECT_EQ(events.back(), json::parse(R"({"event":"Finished"})"));
    // The chunk lengths are added up because their sizes can vary from run to run; only their
    // total has to equal the payload.
    std::uint64_t sum = 0;
    for (const auto& e : events)
        if (e["event"] == "Progress") sum += e["data"]["chunkLength"].get<std::uint64_t>();
    EXPECT_EQ(sum, payload.size());
}

// A file the learner chose in the shell's dialog may then be read by the page; one it did not
// choose may not, whatever the page asks.
TEST_F(RouteCallTest, FilesChosenInTheShellsDialogsBecomePickedAndNoOthers) {
    const auto chosen = dir->path() / "lines.srt";
    const auto other = dir->path() / "other.srt";
    testing::write_file(chosen, "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    testing::write_file(other, "secret");
    const json read_chosen = {{"path", chosen.string()}};
    // The file exists and can be read, so the refusal comes only from its not having been chosen
    // yet.
    Outcome before = call("read_subtitle_file", read_chosen);
    EXPECT_FALSE(before.ok);
    EXPECT_EQ(before.body,
              chosen.string() + " was not chosen through the file picker, so it cannot be read.");

    dialogs.script(std::vector<std::filesystem::path>{chosen});
    EXPECT_EQ(call("plugin:dialog|open", json{{"options", json::object()}}).body,
              json(chosen.string()).dump());
    // The request is the same as before. Only the dialog answer lies between the two, which shows
    // that the module's choice reaches the command in the dispatcher.
    Outcome after = call("read_subtitle_file", read_chosen);
    EXPECT_TRUE(after.ok) << after.body;
    EXPECT_EQ(json::parse(after.body), "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    // The other file lies in the same folder, so choosing one file opens neither its folder nor
    // its neighbours.
    EXPECT_FALSE(call("read_subtitle_file", json{{"path", other.string()}}).ok);
}

// A value nested far deeper than any stack could copy recursively.
json deeply_nested(char open, char close) {
    constexpr std::size_t kDepth = 200'000;
    std::string text(kDepth, open);
    text.append(kDepth, close);
    // Brackets can simply be repeated, but every object level needs a key, so the text is built
    // anew. A depth of 2 would give {"a":{"a":1}}.
    if (open == '{') {
        text.clear();
        for (std::size_t i = 0; i < kDepth; ++i) text += "{\"a\":";
        text += "1";
        text.append(kDepth, '}');
    }
    // The library parses with a stack of its own on the heap, so the depth is no trouble here; it
    // is copying the value that recurses.
    return json::parse(text);
}

TEST_F(RouteCallTest, ModuleArgumentsAreRefusedWithTheFramesTexts) {
    struct Case {
        std::string name;
        json args;
        std::string error;
    };
    // Filled with push_back, because a braced list of cases can only be copied from, and the deep
    // values below must be moved.
    std::vector<Case> cases;
    cases.push_back({"plugin:event|listen", json{{"target", {{"kind", "Any"}}}},
                     "invalid args `event` for command `listen`: command listen missing required "
                     "key event"});
    cases.push_back({"plugin:event|listen", json{{"event", 5}},
                     "invalid args `event` for command `listen`: invalid type: integer `5`, "
                     "expected a string"});
    // A number of the right kind but outside the range is an "invalid value"; one of another kind
    // is an "invalid type". So -1 and 1.0 get different texts.
    cases.push_back({"plugin:event|unlisten", json{{"event", "navigate"}, {"eventId", -1}},
                     "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, "
                     "expected u64"});
    // 1.0 is stored as floating point and is refused although it is a whole number.
    cases.push_back({"plugin:event|unlisten", json{{"eventId", 1.0}},
                     "invalid args `eventId` for command `unlisten`: invalid type: floating point "
                     "`1.0`, expected u64"});
    cases.push_back({"plugin:window|set_fullscreen", json{{"value", "yes"}},
                     "invalid args `value` for command `set_fullscreen`: invalid type: string "
                     "\"yes\", expected a boolean"});
    // A key that is present with null is a wrong type, not a missing key.
    cases.push_back({"plugin:window|set_title", json{{"value", nullptr}},
                     "invalid args `value` for command `set_title`: invalid type: null, expected "
                     "a string"});
    cases.push_back({"plugin:webview|set_webview_zoom", json{{"value", 0}},
                     "invalid args `value` for command `set_webview_zoom`: invalid value: integer "
                     "`0`, expected a positive number"});
    cases.push_back({"plugin:webview|set_webview_zoom", json{{"value", "2"}},
                     "invalid args `value` for command `set_webview_zoom`: invalid type: string "
                     "\"2\", expected a positive number"});
    cases.push_back({"plugin:dialog|message", json{{"title", "T"}},
                     "invalid args `message` for command `message`: command message missing "
                     "required key message"});
    cases.push_back({"plugin:dialog|message", json{{"message", "m"}, {"kind", false}},
                     "invalid args `kind` for command `message`: invalid type: boolean `false`, "
                     "expected a string"});
    // Payloads nested 200,000 levels deep, where a flat value is expected.
    json deep_title = json::object();
    // The text for an array or object names only its kind, so the refusal needs no walk through
    // the 200,000 levels.
    deep_title["value"] = deeply_nested('[', ']');
    cases.push_back({"plugin:window|set_title", std::move(deep_title),
                     "invalid args `value` for command `set_title`: invalid type: sequence, "
                     "expected a string"});
    json deep_id = json::object();
    deep_id["eventId"] = deeply_nested('{', '}');
    cases.push_back({"plugin:event|unlisten", std::move(deep_id),
                     "invalid args `eventId` for command `unlisten`: invalid type: map, expected "
                     "u64"});
    // The loop takes the cases by non-const reference so that the arguments can be moved into the
    // call; a copy of the deep ones would exhaust the stack.
    for (auto& c : cases) {
        Outcome o = call(c.name, std::move(c.args));
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.body, c.error);
    }
    // Nothing ran: no title, no full screen, no zoom, no subscription, no dialog.
    EXPECT_EQ(window.title, "");
    EXPECT_FALSE(window.fullscreen);
    EXPECT_DOUBLE_EQ(window.zoom, 1.0);
    EXPECT_TRUE(modules->subscriptions().empty());
    // The list holds every question the dialogs were asked, so an empty one shows that the message
    // calls were refused before a dialog opened.
    EXPECT_TRUE(dialogs.asked().empty());
}

TEST_F(RouteCallTest, PermissionIsCheckedBeforeTheArguments) {
    const Caller remote{"main", false};
    const Caller other_window{"settings", true};
    struct Case {
        std::string name;
        json args;
        Caller caller;
    };
    // The first row has both a wrong origin and a value of the wrong type. Its answer is the
    // permission text, which shows which check comes first. The others have usable arguments but
    // the wrong origin, window or command.
    const std::vector<Case> cases{
        {"plugin:window|set_title", json{{"value", 5}}, remote},
        {"plugin:window|set_title", json{{"value", "Remote"}}, remote},
        {"plugin:window|set_fullscreen", json{{"value", true}}, other_window},
        {"plugin:window|set_size", json::object(), Caller{"main", true}},
        {"plugin:dialog|confirm", json{{"message", "Sure?"}}, Caller{"main", true}},
    };
    for (const auto& c : cases) {
        Outcome o = call(c.name, c.args, c.caller);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.body, "Command " + c.name + " not allowed by ACL");
    }
    // The second and third rows would have set a title and full screen if they had got through.
    EXPECT_EQ(window.title, "");
    EXPECT_FALSE(window.fullscreen);
    EXPECT_TRUE(dialogs.asked().empty());
}

TEST_F(RouteCallTest, EveryModuleCommandIsOneThePermissionTableAllows) {
    const auto& registered = modules->commands();
    EXPECT_TRUE(registered.problems().empty());
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(registered.commands().empty());
    for (const auto& c : registered.commands()) {
        // Permission is checked before routing, so a registered command missing from the table
        // could never be reached by the page.
        EXPECT_TRUE(acl_allows(c.name, Caller{"main", true})) << c.name;
        EXPECT_EQ(c.kind, CommandKind::Sync) << c.name;
    }
}

TEST_F(RouteCallTest, DialogOptionsAreReadLenientlyAndSurviveDeepNesting) {
    dialogs.script(std::vector<std::filesystem::path>{"/tmp/a.srt"});
    // Options differ from required arguments: one of the wrong type is passed over, not refused.
    // The title 7 becomes empty and "yes" does not count as true.
    json options = {
        {"title", 7},
        {"multiple", "yes"},
        {"filters", json::array({json{{"name", "Subtitles"}, {"extensions", {"srt", 3, "vtt"}}},
                                 "not a filter", json{{"name", 9}, {"extensions", "srt"}},
                                 json::array({"Pair", {"txt"}})})}};
    EXPECT_EQ(call("plugin:dialog|open", json{{"options", options}}).body, "\"/tmp/a.srt\"");
    const auto log = dialogs.asked();
    ASSERT_EQ(log.size(), 1u);
    const auto& asked = log[0].file;
    EXPECT_EQ(asked.title, "");
    EXPECT_FALSE(asked.multiple);
    // Of the four entries only the two objects remain. The first loses the 3 among its extensions;
    // the second has neither a usable name nor a list, and is kept as an empty filter. The plain
    // string and the array are dropped.
    ASSERT_EQ(asked.filters.size(), 2u);
    EXPECT_EQ(asked.filters[0].name, "Subtitles");
    EXPECT_EQ(asked.filters[0].extensions, (std::vector<std::string>{"srt", "vtt"}));
    EXPECT_EQ(asked.filters[1].name, "");
    EXPECT_TRUE(asked.filters[1].extensions.empty());

    json deep_options = json::object();
    deep_options["options"] = json::object();
    // The outer array holds only another array, which is no filter, so the list ends up empty.
    deep_options["options"]["filters"] = deeply_nested('[', ']');
    // The only scripted answer was used above, so this dialog reads as cancelled and gives null.
    // The argument is moved to avoid a deep copy.
    EXPECT_EQ(call("plugin:dialog|save", std::move(deep_options)).body, "null");
    ASSERT_EQ(dialogs.asked().size(), 2u);
    EXPECT_TRUE(dialogs.asked()[1].file.filters.empty());
    json deep_payload = json::object();
    // The only key at the top of this object is "a", which is no known option, so the dialog is
    // asked with defaults.
    deep_payload["options"] = deeply_nested('{', '}');
    EXPECT_EQ(call("plugin:dialog|save", std::move(deep_payload)).body, "null");
}

TEST_F(RouteCallTest, AChosenPathThatIsNotUtf8IsAJsonErrorNotACrash) {
    // File names on Linux are plain bytes, so a dialog can return one that is not UTF-8, while a
    // JSON string cannot hold it.
    dialogs.script(std::vector<std::filesystem::path>{"/tmp/\xFF.mp4"});
    Outcome o = call("plugin:dialog|open", json{{"options", json::object()}});
    EXPECT_FALSE(o.ok);
    // "/tmp/" takes up indexes 0 to 4, so the bad byte is at index 5. The failure reaches the page
    // as an ordinary error outcome.
    EXPECT_EQ(o.body, "JSON error: invalid UTF-8 byte at index 5: 0xFF");
}

TEST_F(RouteCallTest, ModulesWhoseServiceIsMissingAreNotAvailableWhateverTheArguments) {
    modules = std::make_unique<ShellModules>(ShellServices{});
    // These names are all permitted, or the permission text would come back. The message of 5 has
    // the wrong type for the dialog, yet the reply is about the missing service, so that is
    // checked before the arguments.
    for (const std::string name : {"plugin:dialog|open", "plugin:dialog|message",
                                   "plugin:process|restart", "plugin:menu|new"}) {
        EXPECT_EQ(call(name, json{{"message", 5}}).body,
                  "Command " + name + " is not available in this build");
    }
    // The window commands answer without a window, as a page expects them to.
    EXPECT_EQ(call("plugin:window|is_fullscreen").body, "false");
    // With no window there is nothing to set, and the call still succeeds with an empty result.
    EXPECT_EQ(call("plugin:window|set_title", json{{"value", "x"}}).body, "null");
}

}  // namespace
}  // namespace vellumora::gtk
