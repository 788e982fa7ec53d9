// Start at log-in through the XDG autostart file.

#include "platform/linux/xdg_autostart.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora::platform {
namespace {

// The temporary home keeps the tests away from the autostart entry of whoever runs them.
class XdgAutostartTest : public testing::TempHomeTest {};

TEST_F(XdgAutostartTest, EnableThenDisable) {
    XdgAutostart autostart("/opt/vellumora/bin/vellumora");
    // A missing file means "not enabled" and is not an error.
    EXPECT_FALSE(autostart.is_enabled().value());
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(autostart.is_enabled().value());
    const auto file = home() / ".config" / "autostart" / "com.vellumora.player.desktop";
    EXPECT_EQ(autostart_file_path(), file);
    const std::string content = testing::read_file(file);
    EXPECT_NE(content.find("Exec=\"/opt/vellumora/bin/vellumora\" --hidden\n"), std::string::npos)
        << content;
    EXPECT_NE(content.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << content;
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(autostart.is_enabled().value());
    // Disabling again, with the file already gone, succeeds.
    EXPECT_TRUE(autostart.disable());
}

TEST_F(XdgAutostartTest, EntrySwitchedOffByTheUserReadsAsNotRegistered) {
    XdgAutostart autostart("/usr/bin/vellumora");
    ASSERT_TRUE(autostart.enable());
    // The file exists in both rounds, so is_enabled has to read its content and not only look for
    // it. Either line alone is enough to switch the entry off.
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        testing::write_file(
            autostart_file_path(),
            std::string("[Desktop Entry]\nType=Application\nExec=/usr/bin/vellumora --hidden\n") +
                line + "\n");
        EXPECT_FALSE(autostart.is_enabled().value()) << line;
    }
}

TEST(AutostartExecLine, QuotesThePathForADesktopEntry) {
    // Two layers of escaping apply. Quoting puts a backslash before "$" and the quote, and the
    // desktop file's string rules then double that backslash. "%" becomes "%%", as a single one
    // would start a field code.
    EXPECT_EQ(autostart_exec_line("/opt/My Apps/vell$x%1\"q"),
              "\"/opt/My Apps/vell\\\\$x%%1\\\\\"q\" --hidden");
    // One backslash becomes two by quoting and four by the string rules.
    EXPECT_EQ(autostart_exec_line("/a\\b"), "\"/a\\\\\\\\b\" --hidden");
}

}  // namespace
}  // namespace vellumora::platform
