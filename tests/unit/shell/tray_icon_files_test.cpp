/*
 * Checks the life of the folder that holds the tray icon: it is written under a runtime folder
 * with the process id in its name, removed on exit, and cleared away by a later start if its
 * process has ended. Each test works in a fresh runtime folder of its own.
 */
#include "shell/tray/tray_icon_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace verbastra {
namespace {

namespace fs = std::filesystem;

class TrayIconFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/verbastra-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime_ = pattern;
    }
    void TearDown() override {
        // The call takes no path, so it works on the folder remembered from the last write. It
        // comes before the runtime folder goes, so that nothing is carried into the next test.
        tray_files::removeIconFolder();
        fs::remove_all(runtime_);
    }

    // A folder as a process with `pid` would have left it, its icon inside.
    fs::path leftFolder(const std::string& name) {
        const fs::path folder = runtime_ / name;
        fs::create_directories(folder);
        std::ofstream(folder / "verbastra-tray.png") << "png";
        return folder;
    }

    // The id of a process that has ended.
    static pid_t endedProcess() {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        // Until it is waited for, an ended child keeps its process id and still looks like an
        // existing process.
        waitpid(child, nullptr, 0);
        return child;
    }

    fs::path runtime_;
};

TEST_F(TrayIconFilesTest, TheIconFolderIsGoneAfterTheExitPathAndAgainHarmless) {
    auto icon = tray_files::writeIconFolder(runtime_, "\x89PNG...");
    ASSERT_TRUE(icon.ok()) << icon.error();
    const fs::path folder = fs::path(icon.value()).parent_path();
    EXPECT_EQ(folder.parent_path(), runtime_);
    // rfind with position 0 matches only at the start, which makes this a prefix test.
    EXPECT_EQ(folder.filename().string().rfind("verbastra-tray-" + std::to_string(getpid()) + "-", 0), 0u);
    EXPECT_TRUE(fs::exists(icon.value()));

    tray_files::removeIconFolder();
    EXPECT_FALSE(fs::exists(folder));
    tray_files::removeIconFolder();
    EXPECT_TRUE(fs::is_empty(runtime_));
}

TEST_F(TrayIconFilesTest, AStartRemovesOnlyTheFoldersOfEndedProcesses) {
    const fs::path ended = leftFolder("verbastra-tray-" + std::to_string(endedProcess()) + "-a1B2c3");
    // The parent outlives this call in a normal test run, which makes it a handy living process
    // other than our own.
    const fs::path living = leftFolder("verbastra-tray-" + std::to_string(getppid()) + "-d4E5f6");
    const fs::path mine = leftFolder("verbastra-tray-" + std::to_string(getpid()) + "-g7H8i9");
    // None of these names has the prefix followed by a process id, so they must be left alone.
    const fs::path others[] = {leftFolder("verbastra-tray-x-j1K2l3"), leftFolder("verbastra-tray--m4N5o6"),
                               leftFolder("verbastra-ABCDEF"), leftFolder("something-else")};

    tray_files::removeLeftoverFolders(runtime_);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(living));
    EXPECT_TRUE(fs::exists(mine));
    for (const fs::path& other : others) EXPECT_TRUE(fs::exists(other)) << other;
}

}  // namespace
}  // namespace verbastra
