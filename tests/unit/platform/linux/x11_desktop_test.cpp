// Keystrokes and foreground lookups against a real X server (run under Xvfb with openbox);
// skipped when DISPLAY is unset.

// GoogleTest first: Xlib defines None, which GoogleTest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/keystrokes/key_simulator.h"
#include "features/keystrokes/keyboard_commands.h"
#include "platform/foreground_app.h"
#include "platform/linux/x11_client.h"
#include "support/main_loop.h"

extern char** environ;

namespace verbastra {
namespace {

// Xlib is used from the test thread, GTK's thread and the command workers at once.
const bool kXThreads = XInitThreads() != 0;

using testing::pumpUntil;

bool haveDisplay() { return std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0'; }

// Runs work on another thread while GTK's loop keeps the test's own window answering.
template <class F>
auto whilePumping(F work) {
    auto future = std::async(std::launch::async, work);
    pumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              std::chrono::seconds(10));
    return future.get();
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

bool controlIsDown() {
    Display* dpy = XOpenDisplay(nullptr);
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    bool down = false;
    for (KeySym sym : {XK_Control_L, XK_Control_R}) {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) down = true;
    }
    XCloseDisplay(dpy);
    return down;
}

// A GTK window of the test process with one text field, holding the keyboard focus.
class EntryWindow {
public:
    EntryWindow() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        entry_ = gtk_entry_new();
        gtk_container_add(GTK_CONTAINER(window_), entry_);
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }
    ~EntryWindow() { gtk_widget_destroy(window_); }

    bool focus() {
        pumpUntil([&] { return gtk_widget_get_realized(window_); });
        const std::string id = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window_)));
        // The window manager talks to the window while it activates it: keep the loop running.
        whilePumping([&] { return run("xdotool windowactivate --sync " + id + " 2>/dev/null"); });
        return pumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(window_)) && gtk_widget_has_focus(entry_); });
    }
    void setText(const char* text) {
        gtk_entry_set_text(GTK_ENTRY(entry_), text);
        gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
    }
    std::string text() const { return gtk_entry_get_text(GTK_ENTRY(entry_)); }

private:
    GtkWidget* window_;
    GtkWidget* entry_;
};

class X11Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveDisplay()) GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(kXThreads);
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK cannot open the display";
    }
};

// Both copies: Control+C, and Control+Insert, which is sent where the window in front cannot be
// named and must copy in a text field just the same.
TEST_F(X11Desktop, CopyPutsTheSelectionOfTheFocusedFieldOnTheClipboard) {
    const struct {
        const char* name;
        Status (*copy)(const KeystrokeEnvironment&);
    } copies[] = {{"Control+C", &simulateCopy}, {"Control+Insert", &simulateTerminalSafeCopy}};
    for (const auto& c : copies) {
        SCOPED_TRACE(c.name);
        EntryWindow target;
        ASSERT_TRUE(target.focus());
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "stale", -1);
        target.setText("selected words");

        Status copied = whilePumping([&c] { return c.copy(systemKeystrokeEnvironment()); });
        ASSERT_TRUE(copied.ok()) << copied.error();

        // The clipboard belongs to this process now, so its loop must keep running while xclip asks.
        std::string clipboard;
        EXPECT_TRUE(pumpUntil([&] {
            clipboard = whilePumping([] { return run("xclip -o -selection clipboard 2>/dev/null"); });
            return clipboard == "selected words";
        })) << "clipboard holds: "
            << clipboard;
        EXPECT_FALSE(controlIsDown());
    }
}

TEST_F(X11Desktop, CopyWaitsUntilTheUserLetsGoOfTheShortcutKeys) {
    EntryWindow target;
    ASSERT_TRUE(target.focus());
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "stale", -1);
    target.setText("held alt");

    // The user still holds Alt of the shortcut when the command starts; typed at once, the
    // field would get Control+Alt+C, which copies nothing.
    ASSERT_EQ(std::system("xdotool keydown Alt_L"), 0);
    Status copied = whilePumping([] {
        std::thread user([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            std::system("xdotool keyup Alt_L");
        });
        Status result = simulateCopy(systemKeystrokeEnvironment());
        user.join();
        return result;
    });
    ASSERT_TRUE(copied.ok()) << copied.error();
    std::string clipboard;
    EXPECT_TRUE(pumpUntil([&] {
        clipboard = whilePumping([] { return run("xclip -o -selection clipboard 2>/dev/null"); });
        return clipboard == "held alt";
    })) << "clipboard holds: "
        << clipboard;
}

TEST_F(X11Desktop, CharactersOnTheShiftLevelAreTypedWithShift) {
    EntryWindow target;
    ASSERT_TRUE(target.focus());
    target.setText("");
    Status typed = whilePumping([] {
        auto injector = openKeyInjector();
        if (!injector.ok()) return Status(Error{injector.error()});
        KeySimulator session(std::move(injector.value()));
        for (char32_t c : {U'c', U'C', U'!', U'v'}) {
            if (auto s = session.click(Key::ofCharacter(c)); !s.ok()) return s;
        }
        return ok();
    });
    ASSERT_TRUE(typed.ok()) << typed.error();
    EXPECT_TRUE(pumpUntil([&] { return target.text() == "cC!v"; })) << "field holds: " << target.text();
}

TEST_F(X11Desktop, ACharacterWithoutAKeyFailsAndControlIsReleased) {
    Status result = whilePumping([] {
        auto injector = openKeyInjector();
        if (!injector.ok()) return Status(Error{injector.error()});
        KeySimulator session(std::move(injector.value()));
        if (auto s = session.press(Key::control()); !s.ok()) return s;
        if (!controlIsDown()) return Status(fail("Control did not go down"));
        return session.click(Key::ofCharacter(U'ж'));  // no key of a US layout types it
    });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "you tried to simulate invalid input: (key state could not be converted to u32)");
    EXPECT_FALSE(controlIsDown());
}

// Child processes of a test, ended by their id.
class Child {
public:
    explicit Child(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = 0;
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
};

TEST_F(X11Desktop, TheForegroundIsNamedByItsProcessAndTheWatcherFollowsFocus) {
    // The watcher runs for the rest of the test program, as it does in the application.
    struct Seen {
        std::mutex lock;
        std::vector<std::string> names;
    };
    static Seen seen;
    std::thread([] {
        watchForegroundApp([](const std::string& name) {
            std::lock_guard lock(seen.lock);
            seen.names.push_back(name);
        });
    }).detach();
    auto lastSeen = [] {
        std::lock_guard lock(seen.lock);
        return seen.names.empty() ? std::string() : seen.names.back();
    };

    Child xterm({"xterm", "-title", "foreground-probe"});
    ASSERT_GT(xterm.pid(), 0);
    // Waits until the window exists and the window manager has made it active.
    ASSERT_EQ(std::system("xdotool search --sync --name '^foreground-probe$' windowactivate --sync >/dev/null 2>&1"),
              0);
    auto source = makeForegroundAppSource();
    Result<std::string> name = source->query();
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(name.value(), "xterm");
    EXPECT_TRUE(pumpUntil([&] { return lastSeen() == "xterm"; })) << "watcher saw: " << lastSeen();

    // This process's own window in front: named after the test program.
    const std::string testProgram = std::filesystem::read_symlink("/proc/self/exe").filename();
    EntryWindow own;
    ASSERT_TRUE(own.focus());
    name = source->query();
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(name.value(), testProgram);
    EXPECT_TRUE(pumpUntil([&] { return lastSeen() == testProgram; })) << "watcher saw: " << lastSeen();
}

TEST_F(X11Desktop, AProcessNameThatIsNotUtf8ComesBackAsValidText) {
    // Any bytes may name a process; this one ends in a cut three-byte character.
    char original[16] = {};
    ASSERT_EQ(prctl(PR_GET_NAME, original), 0);
    ASSERT_EQ(prctl(PR_SET_NAME, "unit\xFFkb\xE2\x82"), 0);
    EntryWindow own;
    const bool focused = own.focus();
    Result<std::string> name = makeForegroundAppSource()->query();
    prctl(PR_SET_NAME, original);
    ASSERT_TRUE(focused);
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(name.value(), "unit\xEF\xBF\xBDkb\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(X11Desktop, AWindowWithoutProcessIdIsNamedByItsClass) {
    auto display = xclient::openDisplay();
    ASSERT_TRUE(display.ok()) << display.error();
    Display* dpy = display.value().get();
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 120, 80, 0, 0, 0);
    XClassHint hint{const_cast<char*>("probe-class"), const_cast<char*>("Probe-Class")};
    XSetClassHint(dpy, window, &hint);
    XStoreName(dpy, window, "class-probe");
    XMapWindow(dpy, window);
    XSync(dpy, False);
    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(window) + " >/dev/null 2>&1").c_str()), 0);

    Result<std::string> name = makeForegroundAppSource()->query();
    XDestroyWindow(dpy, window);
    XSync(dpy, False);
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(name.value(), "probe-class");
}

// A sandboxed terminal's _NET_WM_PID is an id of its own namespace and names some other
// process here; its class still says what it is.
TEST_F(X11Desktop, AWindowsClassNamesComeBackWhateverItsProcessIdNames) {
    auto display = xclient::openDisplay();
    ASSERT_TRUE(display.ok()) << display.error();
    Display* dpy = display.value().get();
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 120, 80, 0, 0, 0);
    XClassHint hint{const_cast<char*>("org.codeberg.dnkl.foot"), const_cast<char*>("foot")};
    XSetClassHint(dpy, window, &hint);
    const unsigned long initPid = 1;
    XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&initPid), 1);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    XTextProperty machine{reinterpret_cast<unsigned char*>(host), XA_STRING, 8, std::strlen(host)};
    XSetWMClientMachine(dpy, window, &machine);
    XStoreName(dpy, window, "sandbox-probe");
    XMapWindow(dpy, window);
    XSync(dpy, False);
    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(window) + " >/dev/null 2>&1").c_str()), 0);

    auto source = makeForegroundAppSource();
    Result<std::string> name = source->query();
    Result<std::vector<std::string>> windowClass = source->windowClass();
    XDestroyWindow(dpy, window);
    XSync(dpy, False);
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_NE(name.value(), "foot");  // the process with id 1 here
    ASSERT_TRUE(windowClass.ok()) << windowClass.error();
    EXPECT_EQ(windowClass.value(), (std::vector<std::string>{"org.codeberg.dnkl.foot", "foot"}));
}

TEST_F(X11Desktop, AnErrorInsideATrapIsReportedNotFatal) {
    auto display = xclient::openDisplay();
    ASSERT_TRUE(display.ok()) << display.error();
    // A connection of the program's own, and one it did not open (as GDK's).
    Display* foreign = XOpenDisplay(nullptr);
    ASSERT_NE(foreign, nullptr);
    for (Display* dpy : {display.value().get(), foreign}) {
        xclient::XErrorTrap trap(dpy);
        // Xlib's default handler would end the test program here.
        XMapWindow(dpy, static_cast<Window>(0x7FFFFFF));
        EXPECT_EQ(trap.check(), BadWindow);
        EXPECT_EQ(trap.check(), 0);
    }
    XCloseDisplay(foreign);
}

TEST(X11DesktopUnreachable, NoDisplayGivesTheCommandsTheirErrorTexts) {
    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved ? saved : "";
    setenv("DISPLAY", ":9876", 1);  // nothing listens there
    Result<std::string> name = makeForegroundAppSource()->query();
    Status copied = simulateCopy(systemKeystrokeEnvironment());
    if (saved)
        setenv("DISPLAY", previous.c_str(), 1);
    else
        unsetenv("DISPLAY");

    ASSERT_FALSE(name.ok());
    EXPECT_EQ(name.error(), "Failed to get active app: cannot open the X display \":9876\"");
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error(), "simulating input failed: (cannot open the X display \":9876\")");
}

}  // namespace
}  // namespace verbastra
