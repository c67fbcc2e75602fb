/*
 * Checks the autostart entry text, first word for word, then by undoing its escaping to get the
 * program's path back. The layers come off in a fixed order: key file escapes, doubled percent
 * signs, shell-style quoting.
 */
#include "features/autostart/autostart_facility.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace verbastra {
namespace {

TEST(AutostartTest, EntryRunsTheProgramMinimizedWithItsPathQuoted) {
    EXPECT_EQ(autostartEntry("/opt/my apps/verbastra"),
              "[Desktop Entry]\nType=Application\nName=Verbastra\nExec=\"/opt/my apps/verbastra\" --minimized\n"
              "X-GNOME-Autostart-enabled=true\n");
}

// Read back as a desktop session does: the key file's escapes first, then the quoting.
TEST(AutostartTest, ExecGivesBackTheExactPathWhateverItHolds) {
    for (const std::string path : {"/opt/my apps/verbastra", "/tmp/a\"b", "/tmp/$HOME/`id`", "/tmp/back\\slash",
                                   "/tmp/tab\there", "/tmp/100%/verbastra", "/tmp/it's"}) {
        GKeyFile* file = g_key_file_new();
        const std::string text = autostartEntry(path);
        ASSERT_TRUE(g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr)) << text;
        GError* error = nullptr;
        char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
        ASSERT_NE(exec, nullptr) << path << ": " << (error ? error->message : "");
        // "%%" is the only field code here; a launcher turns it into "%".
        std::string command = exec;
        // Searching on from at + 1 skips the "%" that was kept, so "100%%" becomes "100%" and
        // "%%%%" becomes "%%" rather than "%".
        for (auto at = command.find("%%"); at != std::string::npos; at = command.find("%%", at + 1)) {
            command.erase(at, 1);
        }
        int argc = 0;
        char** argv = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) << command;
        // Exactly two words: a space or quote in the path must not split it. The parser only
        // removes quoting and expands nothing, so $HOME and the backquotes have to come back as
        // plain characters.
        EXPECT_EQ(argc, 2) << command;
        EXPECT_EQ(std::string(argv[0]), path);
        EXPECT_EQ(std::string(argv[1]), "--minimized");
        g_strfreev(argv);
        g_free(exec);
        g_key_file_free(file);
    }
}

}  // namespace
}  // namespace verbastra
