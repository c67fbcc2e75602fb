// The program's wiring: what it installs (commands, facilities, windows, the tray, the foreground
// watcher) and how it ends. Everything it wires lives in the layers below.
#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "bridge/command_registry.h"
#include "bridge/dispatcher.h"
#include "build_config.h"
#include "common/main_thread.h"
#include "features/autostart/autostart_facility.h"
#include "features/clipboard/clipboard_facility.h"
#include "features/events/event_facility.h"
#include "features/foreground_app/foreground_app_watcher.h"
#include "features/foreground_app/target_app_commands.h"
#include "features/keystrokes/keyboard_commands.h"
#include "features/notifications/notification_facility.h"
#include "features/session/session_commands.h"
#include "features/shortcuts/global_shortcut_facility.h"
#include "features/sounds/sound_command.h"
#include "features/store/store_facility.h"
#include "features/url_opening/url_open_facility.h"
#include "features/web_access/web_access_facility.h"
#include "features/windows/window_commands.h"
#include "platform/linux/engine_environment.h"
#include "platform/linux/x11_display_loss.h"
#include "platform/session.h"
#include "shell/app_icon.h"
#include "shell/app_scheme.h"
#include "shell/asset_table.h"
#include "shell/command_line.h"
#include "shell/exit_sequence.h"
#include "shell/gtk_window_host.h"
#include "shell/page_flush.h"
#include "shell/single_instance.h"
#include "shell/test_driver.h"
#include "shell/tray/tray_icon.h"
#include "shell/tray/tray_icon_files.h"
#include "shell/tray/tray_menu.h"

namespace {

// Commands block a worker for their pauses (up to about 1.2 s for a keystroke command), so a few
// may wait at once without holding up the others.
constexpr int kCommandWorkers = 8;

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "verbastra: %s\n", message.c_str());
    std::exit(1);
}

// The settings page gets this long to write a change its auto-save still holds back: one save
// round trip through the store and the keyring takes well under it.
constexpr std::chrono::milliseconds kPageFlushLimit(1500);
// Page and store together: ending must never hang on a page or a keyring that does not answer.
constexpr std::chrono::milliseconds kExitLimit(2000);

// Ends the process: no window is closed first and no running command is awaited.
[[noreturn]] void endProcess() {
    // _exit runs no destructor: the tray's icon files go by hand.
    verbastra::tray_files::removeIconFolder();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

// Help, version and mistakes end here, before anything needs a display; nullopt goes on.
std::optional<int> answerWithoutStarting(const verbastra::CommandLine& line) {
    using Kind = verbastra::CommandLine::Kind;
    switch (line.kind) {
        case Kind::Help:
            std::fputs(verbastra::usageText().c_str(), stdout);
            return 0;
        case Kind::Version:
            std::printf("verbastra %s\n", verbastra::build_config::kVersion);
            return 0;
        case Kind::Invalid:
            std::fprintf(stderr, "verbastra: %s\n%s", line.error.c_str(), verbastra::usageText().c_str());
            return verbastra::kExitUsage;
        case Kind::Start:
            break;
    }
    return std::nullopt;
}

// A later start hands its request to the running program and ends. A run is answered: 0 once
// the program took it, 1 with the reason when not. A login start leaves the program as it is.
int handOver(verbastra::SingleInstance& instance, const verbastra::CommandLine& line) {
    if (line.run) {
        const verbastra::Status taken = instance.askFirstToRun(*line.run);
        if (taken) return 0;
        std::fprintf(stderr, "verbastra: %s\n", taken.error().c_str());
        return 1;
    }
    if (!line.minimized) instance.wakeFirst();
    std::printf("verbastra: already running%s\n", line.minimized ? "" : "; its settings window is shown");
    return 0;
}

verbastra::ExitSequence::Steps exitSteps(verbastra::GtkWindowHost& windows, verbastra::StoreFacility& store) {
    using namespace verbastra;
    return {
        [&windows](std::function<void()> answered) {
            PageView* page = windows.page("settings");
            if (!page) return answered();
            flushPageThen(*page, kPageFlushLimit, std::move(answered));
        },
        [&store](std::chrono::milliseconds limit) {
            if (!store.drain(limit)) std::fprintf(stderr, "verbastra: ending before the settings file was written\n");
        },
        [] { endProcess(); },
    };
}

gboolean onTerminate(gpointer sequence) {
    static_cast<verbastra::ExitSequence*>(sequence)->begin();
    return G_SOURCE_CONTINUE;
}

// The application commands pages may invoke by name.
verbastra::CommandRegistry installedCommands(verbastra::WindowHost& windows) {
    using namespace verbastra;
    return CommandRegistry(
        {windowCommands(windows), {playSoundCommand()}, targetAppCommands(), keyboardCommands(), sessionCommands()});
}

// The facilities pages reach as "plugin:NAME|OP". Returns the store, which the exit sequence
// waits for.
verbastra::StoreFacility& installFacilities(verbastra::Dispatcher& dispatcher, verbastra::GtkWindowHost& windows,
                                            std::unique_ptr<verbastra::Facility> shortcuts) {
    using namespace verbastra;
    dispatcher.addFacility(std::move(shortcuts));
    dispatcher.addFacility(makeClipboardFacility());
    // Desktop notifications through the session's notification service (a failed run says why).
    dispatcher.addFacility(makeNotificationFacility());
    std::unique_ptr<StoreFacility> storeFacility = makeStoreFacility();
    StoreFacility& store = *storeFacility;
    dispatcher.addFacility(std::move(storeFacility));
    dispatcher.addFacility(makeUrlOpenFacility());
    dispatcher.addFacility(makeAutostartFacility());
    dispatcher.addFacility(makeEventFacility());
    dispatcher.addFacility(makeWebAccessFacility(
        [&windows](std::vector<std::string> patterns) { windows.setCorsAllowlist(std::move(patterns)); }));
    return store;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace verbastra;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const CommandLine line = parseCommandLine(args);
    if (auto status = answerWithoutStarting(line)) return *status;

    // The watcher and the keystroke commands use X from their own threads.
    XInitThreads();
    main_thread::adopt();
    // While the process has one thread: the bus connection below starts another.
    engine_environment::chooseBeforeToolkitStarts(
        session::fromEnvironment(g_getenv("WAYLAND_DISPLAY"), g_getenv("GDK_BACKEND")));
    // Before the display and anything heavy: a later start hands over at once, and a run asked
    // for from the desktop's shortcut settings opens no display of its own.
    SingleInstance instance(build_config::kIdentifier);
    if (!instance.isFirst()) return handOver(instance, line);

    if (!gtk_init_check(&argc, &argv))
        fatal("cannot open the display (is WAYLAND_DISPLAY or DISPLAY set and a compositor or X server running?)");
    // Until the exit sequence exists there is nothing to write: losing the display ends at once.
    xclient::setDisplayLostHandler([] { endProcess(); });
    if (GdkDisplay* gdk = gdk_display_get_default(); gdk && GDK_IS_X11_DISPLAY(gdk)) {
        xclient::watchForDisplayLoss(gdk_x11_display_get_xdisplay(gdk));
    } else if (gdk && GDK_IS_WAYLAND_DISPLAY(gdk)) {
        session::setCurrent(SessionKind::Wayland);
    }
    std::fprintf(stderr, "verbastra: %s session\n", session::name(session::current()));

    auto grant = PermissionGrant::parse(build_config::kGrantJson);
    if (!grant) fatal("invalid permission grant: " + grant.error());

    TaskPool pool(kCommandWorkers);
    WebKitWebContext* context = webkit_web_context_new();
    registerAppScheme(context, embeddedAssets());

    GdkPixbuf* icon = loadAppIcon();
    if (!icon) fatal("the application icon cannot be loaded");

    GtkWindowHost windows(context, icon);
    const CommandRegistry commands = installedCommands(windows);
    Dispatcher dispatcher(commands, std::move(grant.value()), pool);
    GlobalShortcuts shortcuts = makeGlobalShortcuts(makeSystemHotkeyRegistrar());
    const ShortcutTrigger trigger = std::move(shortcuts.trigger);
    StoreFacility& store = installFacilities(dispatcher, windows, std::move(shortcuts.facility));
    windows.answerPagesWith(dispatcher);

    ExitSequence exitSequence(exitSteps(windows, store), kPageFlushLimit, kExitLimit);
    windows.setLastWindowClosedHandler([&exitSequence] { exitSequence.beginWithoutPage(); });
    // Whichever connection notices first: the main loop's own cannot run the page any more, so it
    // ends at once after the store; another thread's starts the whole sequence on the main loop.
    xclient::setDisplayLostHandler([&exitSequence] {
        if (main_thread::isCurrent()) return exitSequence.endNow();
        main_thread::post([&exitSequence] { exitSequence.begin(); });
    });
    // Closing the settings window ends its page: the change it holds back is written first.
    windows.setCloseRequestHandler([&windows](const std::string& label, std::function<void()> close) {
        PageView* page = label == "settings" ? windows.page(label) : nullptr;
        if (!page) return close();
        flushPageThen(*page, kPageFlushLimit, std::move(close));
    });

    WindowSpec settings = windows::settingsAtStart();
    // A start to run an action stays out of the way as a login start does.
    settings.startsHidden = line.minimized || line.run.has_value();
    if (Status created = windows.create(settings); !created) {
        fatal("cannot create the settings window: " + created.error());
    }

    auto tray = TrayIcon::create(windows, [&exitSequence] { exitSequence.begin(); });
    if (!tray) fatal(tray.error());
    // A later start brings the settings window forward as the tray's "Settings" does.
    instance.onLaterStart([&windows] { handleTrayChoice("settings", windows, [] {}); });
    // Later starts with --run, and this start's own: the action waits for the page that
    // registers its shortcut.
    if (Status offered = instance.answerRunRequests(trigger); !offered) {
        std::fprintf(stderr, "verbastra: later starts cannot start runs: %s\n", offered.error().c_str());
    }
    if (line.run) trigger(*line.run, [](const Status&) {});
    // On the main loop, never in a signal handler: the sequence talks to the page and the store.
    g_unix_signal_add(SIGTERM, onTerminate, &exitSequence);
    g_unix_signal_add(SIGINT, onTerminate, &exitSequence);
    startForegroundAppWatcher();
    startTestDriver(windows);

    // The loop runs until the exit sequence ends the process. A command still running may be
    // waiting for the main loop, so the process never waits for the task pool.
    gtk_main();
    endProcess();
}
