// The Wayland clipboard through data control, against a headless sway of the suite's own. The
// other program is a second clipboard object: a client of its own to the compositor.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/glib_ptr.h"
#include "common/main_thread.h"
#include "platform/wayland/wayland_platform.h"
#include "support/main_loop.h"

namespace verbastra {
namespace {

namespace fs = std::filesystem;
using testing::pumpUntil;

// Sway takes well under a second here; a loaded machine may need more.
constexpr std::chrono::seconds kSwayStartLimit{20};
// sway refuses to run as root; this is the user "nobody".
constexpr uid_t kUnprivilegedId = 65534;

// A headless sway with a runtime folder of its own; this process connects to it.
class HeadlessSway {
public:
    // nullptr with the reason when it did not start (sway is installed: see isInstalled).
    static std::unique_ptr<HeadlessSway> start(std::string& reason) {
        // The constructor is private, so make_unique cannot be used. From here on each early
        // return destroys `self`, and its destructor ends whatever was started and removes the
        // folder.
        auto self = std::unique_ptr<HeadlessSway>(new HeadlessSway());
        GPtr<char> home(g_dir_make_tmp("verbastra-sway-XXXXXX", nullptr));
        self->home_ = home.get();
        // The folder is created for its owner only. When sway runs as nobody it must still get
        // through to rt and read the configuration, hence 0755.
        fs::permissions(self->home_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        self->runtime_ = self->home_ / "rt";
        fs::create_directory(self->runtime_);
        // The runtime folder stays at 0700, the mode the XDG rules ask for.
        fs::permissions(self->runtime_, fs::perms::owner_all);
        const bool root = geteuid() == 0;
        // Only root can give a folder away, and only root has to: otherwise sway runs as the user
        // who made it.
        if (root && chown(self->runtime_.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
            reason = "the runtime folder could not be handed to nobody";
            return nullptr;
        }
        const fs::path config = self->home_ / "config";
        std::ofstream(config) << "xwayland disable\n";

        // envp holds bare pointers into these strings, so they are named variables that live past
        // the spawn.
        const std::string homeVar = "HOME=" + self->home_.string();
        const std::string runtimeVar = "XDG_RUNTIME_DIR=" + self->runtime_.string();
        // This replaces the inherited environment, so nothing of the desktop the test runs in
        // reaches sway. The WLR settings let it run with no screen, no input devices and no GPU.
        const char* envp[] = {"PATH=/usr/bin:/bin",
                              homeVar.c_str(),
                              runtimeVar.c_str(),
                              "WLR_BACKENDS=headless",
                              "WLR_LIBINPUT_NO_DEVICES=1",
                              "WLR_RENDERER=pixman",
                              nullptr};
        std::vector<const char*> argv;
        // setpriv changes the user and then executes sway in the same process, so the pid kept
        // below is sway's own in both cases.
        if (root) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (const char* arg : {"sway", "-c", config.c_str()}) argv.push_back(arg);
        argv.push_back(nullptr);
        GError* error = nullptr;
        // The program is searched in this process's PATH, not in the one in envp. Without the flag
        // against reaping, the waitpid calls here and in the destructor would have no child to
        // wait for.
        if (!g_spawn_async(nullptr, const_cast<char**>(argv.data()), const_cast<char**>(envp),
                           static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                    G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                           nullptr, nullptr, &self->pid_, &error)) {
            reason = std::string("sway could not be started: ") + error->message;
            g_error_free(error);
            return nullptr;
        }
        const auto deadline = std::chrono::steady_clock::now() + kSwayStartLimit;
        while (self->display_.empty()) {
            int status = 0;
            if (waitpid(self->pid_, &status, WNOHANG) == self->pid_) {
                // Already reaped: with the pid kept, the destructor would signal a number that may
                // belong to another process by now.
                self->pid_ = 0;
                reason = "sway exited at start";
                return nullptr;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                reason = "sway opened no socket";
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (const auto& entry : fs::directory_iterator(self->runtime_)) {
                const std::string name = entry.path().filename();
                // The lock file beside the socket, such as wayland-1.lock, has the same prefix but
                // is no socket. The bare name is enough, as clients look it up under
                // XDG_RUNTIME_DIR.
                if (name.starts_with("wayland-") && entry.is_socket()) self->display_ = name;
            }
        }
        return self;
    }

    static bool isInstalled() { return GPtr<char>(g_find_program_in_path("sway")) != nullptr; }

    // sway has to be gone before its folder is removed, since its sockets are in there. The error
    // code keeps a failed removal from throwing out of the destructor.
    ~HeadlessSway() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    const fs::path& runtimeDir() const { return runtime_; }
    const std::string& display() const { return display_; }

private:
    HeadlessSway() = default;
    fs::path home_;
    fs::path runtime_;
    std::string display_;
    // 0 means there is no process to end: not started yet, or already reaped.
    GPid pid_ = 0;
};

using Text = Result<std::optional<std::string>>;

// Turns a read that answers through a callback into a plain return value by running the main loop
// meanwhile. The result has three forms: failed, succeeded with text, and succeeded with nullopt
// for no text. When no answer comes in time, the test is marked as failed and the caller gets a
// failed result to go on with.
Text readWith(const std::function<void(Clipboard::TextCallback)>& read) {
    std::optional<Text> answer;
    read([&](Text text) { answer = std::move(text); });
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); })) << "no answer";
    return answer.value_or(fail("no answer"));
}

Text readClipboard(Clipboard& clipboard) {
    return readWith([&](Clipboard::TextCallback done) { clipboard.readText(std::move(done)); });
}
Text readPrimary(Clipboard& clipboard) {
    return readWith([&](Clipboard::TextCallback done) { clipboard.readForegroundSelection(std::move(done)); });
}
// Whether `read` comes to give `expected`: another client hears of a new selection only once the
// compositor's event has reached it.
bool comesToRead(const std::function<Text()>& read, const std::optional<std::string>& expected) {
    // Each round is a full read that runs the main loop itself. A failed read never matches, so
    // expecting nullopt means a read that worked and found no text.
    return pumpUntil([&] {
        const Text text = read();
        return text.ok() && text.value() == expected;
    });
}

// Needs a working connection, which SetUp asserts for `ours_` before a test body runs.
std::uint64_t countOf(const Clipboard& clipboard) { return clipboard.changeCount().value(); }

// One sway serves the whole suite, while each test gets two fresh clipboards with connections of
// their own. What one test offers is therefore foreign to the next test's objects.
class WaylandDataControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaves `sway_` null, as a failed start does. SetUp tells the two apart: a missing sway
        // skips the test, one that did not start fails it with the reason.
        if (!HeadlessSway::isInstalled()) return;
        // Held as a raw pointer so that TearDownTestSuite decides when sway ends, instead of the
        // destruction of static objects at exit.
        sway_ = HeadlessSway::start(startError_).release();
        if (!sway_) return;
        // Has to happen before SetUp, because a new clipboard finds its compositor through these
        // variables.
        setenv("XDG_RUNTIME_DIR", sway_->runtimeDir().c_str(), 1);
        setenv("WAYLAND_DISPLAY", sway_->display().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete sway_;
        sway_ = nullptr;
    }
    void SetUp() override {
        if (!HeadlessSway::isInstalled()) {
            std::printf("skipped: sway is not installed\n");
            GTEST_SKIP() << "sway is not installed";
        }
        ASSERT_NE(sway_, nullptr) << startError_;
        main_thread::adopt();
        ours_ = makeDataControlClipboard();
        other_ = makeDataControlClipboard();
        // Stops here with the connection's own error, rather than in the middle of a test.
        ASSERT_TRUE(ours_->changeCount().ok()) << ours_->changeCount().error();
    }

    static inline HeadlessSway* sway_ = nullptr;
    static inline std::string startError_;
    std::unique_ptr<Clipboard> ours_;
    std::unique_ptr<Clipboard> other_;
};

TEST_F(WaylandDataControlTest, TextTravelsBetweenProgramsAndEveryCopyIsCounted) {
    const std::string text = "Grüße aus Verbastra\nzweite Zeile";
    // Counts are compared only with an earlier count.
    const std::uint64_t beforeWrite = countOf(*ours_);
    ASSERT_TRUE(ours_->writeText(text).ok());
    EXPECT_TRUE(comesToRead([&] { return readClipboard(*other_); }, text));
    EXPECT_EQ(readClipboard(*ours_).value(), text);
    EXPECT_TRUE(pumpUntil([&] { return countOf(*ours_) > beforeWrite; })) << "our own copy is counted";

    const std::uint64_t beforeCopy = countOf(*ours_);
    ASSERT_TRUE(other_->writeText("from another program").ok());
    EXPECT_TRUE(pumpUntil([&] { return countOf(*ours_) > beforeCopy; }));
    // One read is enough: the risen count shows that our side has heard of the new selection.
    EXPECT_EQ(readClipboard(*ours_).value(), "from another program");

    // The same owner copying again counts again.
    const std::uint64_t beforeRecopy = countOf(*ours_);
    // The text is the same as before, so only the count can show that a second copy took place.
    ASSERT_TRUE(other_->writeText("from another program").ok());
    EXPECT_TRUE(pumpUntil([&] { return countOf(*ours_) > beforeRecopy; }));

    // More than a pipe holds, both ends on one main loop.
    const std::string large(2 * 1024 * 1024, 'z');
    // 2 MiB is 32 times the usual 64 KiB of a Linux pipe. A write that blocked until all was sent
    // would hang, because the reader that empties the pipe runs on this same thread.
    ASSERT_TRUE(ours_->writeText(large).ok());
    EXPECT_TRUE(comesToRead([&] { return readClipboard(*other_); }, large));
}

TEST_F(WaylandDataControlTest, ThePrimarySelectionIsReadUnlessItIsOurOwn) {
    ASSERT_TRUE(other_->writePrimary("selected in a terminal").ok());
    EXPECT_TRUE(comesToRead([&] { return readPrimary(*ours_); }, "selected in a terminal"));

    ASSERT_TRUE(ours_->writePrimary("our result for Shift+Insert").ok());
    // Once the other client reads the new text, the compositor has taken our offer. The nullopt
    // below then cannot stem from a moment before the change.
    EXPECT_TRUE(comesToRead([&] { return readPrimary(*other_); }, "our result for Shift+Insert"));
    // Our own offer is no selection of the application in front.
    EXPECT_EQ(readPrimary(*ours_).value(), std::nullopt);
}

TEST_F(WaylandDataControlTest, NothingOfferedReadsAsNoText) {
    ASSERT_TRUE(other_->writeText("soon gone").ok());
    // Without this wait, the nullopt expected at the end could be the state before the offer ever
    // reached us.
    EXPECT_TRUE(comesToRead([&] { return readClipboard(*ours_); }, "soon gone"));
    other_->clear();
    EXPECT_TRUE(comesToRead([&] { return readClipboard(*ours_); }, std::nullopt));
}

TEST_F(WaylandDataControlTest, AFailedWriteLeavesNoOlderTextOfOursToPaste) {
    ASSERT_TRUE(ours_->writeText("the previous translation").ok());
    ASSERT_TRUE(comesToRead([&] { return readClipboard(*other_); }, "the previous translation"));
    // The length is given because a bare literal would end at the NUL: 5 characters, the NUL and 5
    // more make 11.
    const Status failed = ours_->writeText(std::string("trans\0lated", 11));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "the text holds a NUL character");
    // The refused write also withdraws the earlier offer, so a paste gives nothing instead of the
    // previous translation.
    EXPECT_TRUE(comesToRead([&] { return readClipboard(*other_); }, std::nullopt));
}

// The steps build on each other and keep their order: our offer stands through the fetch and the
// time-out, then the other client takes the selection, and the last call starts without an offer
// of ours.
TEST_F(WaylandDataControlTest, AwaitFetchHearsTheNextReaderTheTimeOutOrTheLoss) {
    using Outcome = Clipboard::FetchOutcome;
    // Ties each selection to the write and read that act on it, so that the same steps run for
    // both.
    struct Case {
        const char* name;
        Selection selection;
        std::function<Status(Clipboard&, const std::string&)> write;
        std::function<Text(Clipboard&)> read;
    };
    const Case cases[] = {
        {"clipboard", Selection::Clipboard, [](Clipboard& c, const std::string& t) { return c.writeText(t); },
         readClipboard},
        {"primary", Selection::Primary, [](Clipboard& c, const std::string& t) { return c.writePrimary(t); },
         readPrimary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional stays empty until an outcome arrives, which is what the pumping below waits
        // for.
        auto await = [&](std::chrono::milliseconds limit, std::optional<Outcome>& outcome) {
            ours_->awaitFetch(c.selection, limit, [&outcome](Outcome o) { outcome = o; });
        };
        ASSERT_TRUE(c.write(*ours_, "the replacement").ok());
        // A reader before the call does not count.
        ASSERT_TRUE(comesToRead([&] { return c.read(*other_); }, "the replacement"));

        std::optional<Outcome> fetched;
        // Registered before the read, as only readers from now on count. The read then runs the
        // main loop that also serves our side of the transfer.
        await(std::chrono::seconds(5), fetched);
        EXPECT_EQ(c.read(*other_).value(), "the replacement");
        ASSERT_TRUE(pumpUntil([&] { return fetched.has_value(); }));
        EXPECT_EQ(*fetched, Outcome::Fetched);

        std::optional<Outcome> unread;
        // Nobody reads during these 50 ms. The outcome also shows that the fetch before is not
        // reported a second time.
        await(std::chrono::milliseconds(50), unread);
        ASSERT_TRUE(pumpUntil([&] { return unread.has_value(); }));
        EXPECT_EQ(*unread, Outcome::TimedOut);

        std::optional<Outcome> taken;
        // The limit is long, so that the loss is reported well before time runs out.
        await(std::chrono::seconds(5), taken);
        ASSERT_TRUE(c.write(*other_, "newer").ok());
        ASSERT_TRUE(pumpUntil([&] { return taken.has_value(); }));
        EXPECT_EQ(*taken, Outcome::Lost);

        // Not offering at all: lost at once.
        std::optional<Outcome> never;
        // The other client still holds the selection from the step before.
        await(std::chrono::seconds(5), never);
        ASSERT_TRUE(pumpUntil([&] { return never.has_value(); }));
        EXPECT_EQ(*never, Outcome::Lost);
    }
}

// Uses a second sway, since ending the shared one would break the tests that follow.
TEST_F(WaylandDataControlTest, ACompositorThatGoesAwayFailsEveryOperation) {
    std::string error;
    auto leaving = HeadlessSway::start(error);
    ASSERT_NE(leaving, nullptr) << error;
    // The variables point at the second sway only while the clipboard is made; it keeps that
    // connection after they are set back, and later tests find the shared sway again.
    setenv("XDG_RUNTIME_DIR", leaving->runtimeDir().c_str(), 1);
    setenv("WAYLAND_DISPLAY", leaving->display().c_str(), 1);
    auto clipboard = makeDataControlClipboard();
    setenv("XDG_RUNTIME_DIR", sway_->runtimeDir().c_str(), 1);
    setenv("WAYLAND_DISPLAY", sway_->display().c_str(), 1);
    // Shows that the connection worked, so the failures below come from the compositor's end.
    ASSERT_TRUE(clipboard->writeText("offered before the end").ok());

    // Returns only when sway has exited and been reaped.
    leaving.reset();
    // The broken connection is noticed while the main loop runs, hence the pumping before the
    // checks.
    EXPECT_TRUE(pumpUntil([&] { return !clipboard->changeCount().ok(); }));
    const Text read = readClipboard(*clipboard);
    ASSERT_FALSE(read.ok());
    // The text also rules out the "no answer" result of readWith: the callback has to be called
    // even with the compositor gone.
    EXPECT_TRUE(read.error().starts_with("the connection to the Wayland compositor broke")) << read.error();
    EXPECT_FALSE(clipboard->writeText("after the end").ok());
}

// Does not use the fixture, so it runs on machines without sway too.
TEST(DataControlWithoutCompositor, EveryOperationSaysWhyWithoutACompositor) {
    main_thread::adopt();
    const char* previous = std::getenv("WAYLAND_DISPLAY");
    // A copy, because the pointer from getenv may no longer be valid after setenv changes the
    // variable.
    const std::string saved = previous ? previous : "";
    setenv("WAYLAND_DISPLAY", "verbastra-no-such-compositor", 1);
    // Making the clipboard still gives an object; the failed connection shows in each operation's
    // result.
    auto clipboard = makeDataControlClipboard();
    // A variable that was not set is removed again, as an empty value would not be the same state.
    if (previous) {
        setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("WAYLAND_DISPLAY");
    }
    const auto count = clipboard->changeCount();
    ASSERT_FALSE(count.ok());
    EXPECT_NE(count.error().find("cannot connect to the Wayland compositor verbastra-no-such-compositor"),
              std::string::npos)
        << count.error();
    EXPECT_FALSE(clipboard->writeText("x").ok());
    EXPECT_FALSE(clipboard->writePrimary("x").ok());
    // readWith marks the test as failed when no callback comes, so these reads must answer with an
    // error and not just stay silent.
    EXPECT_FALSE(readClipboard(*clipboard).ok());
    EXPECT_FALSE(readPrimary(*clipboard).ok());
}

}  // namespace
}  // namespace verbastra
