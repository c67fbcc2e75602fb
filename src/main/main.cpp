// Start-up: facilities, commands, the settings window, the tray and the foreground watcher.
#include <X11/Xlib.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_config.h"
#include "commands/sound_command.h"
#include "commands/window_commands.h"
#include "facilities/autostart/autostart_facility.h"
#include "facilities/clipboard/clipboard_facility.h"
#include "facilities/event/event_facility.h"
#include "facilities/global_shortcut/global_shortcut_facility.h"
#include "facilities/shell_open/shell_open_facility.h"
#include "facilities/store/store_facility.h"
#include "facilities/web_access/web_access_facility.h"
#include "keyboard/foreground_app_watcher.h"
#include "keyboard/keyboard_commands.h"
#include "keyboard/target_app_commands.h"
#include "main/command_registry.h"
#include "shell/app_icon.h"
#include "shell/app_scheme.h"
#include "shell/asset_table.h"
#include "shell/dispatcher.h"
#include "shell/exit_sequence.h"
#include "shell/gtk_window_host.h"
#include "shell/main_thread.h"
#include "shell/page_flush.h"
#include "shell/single_instance.h"
#include "shell/software_drawing.h"
#include "shell/test_driver.h"
#include "tray/tray_icon.h"
#include "tray/tray_menu.h"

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

// Started with this argument (the login entry), the settings window stays hidden until the tray
// brings it up.
constexpr const char* kMinimizedArg = "--minimized";

// Ends the process: no window is closed first and no running command is awaited.
[[noreturn]] void endProcess() {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

bool hasArg(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0) return true;
    }
    return false;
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

verbastra::CommandRegistry buildCommands(verbastra::WindowHost& windows) {
    using namespace verbastra;
    CommandRegistry registry;
    for (auto& command : windowCommands(windows)) registry.add(std::move(command));
    registry.add(playSoundCommand());
    for (auto& command : targetAppCommands()) registry.add(std::move(command));
    for (auto& command : keyboardCommands()) registry.add(std::move(command));
    return registry;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace verbastra;
    // The watcher and the keystroke commands use X from their own threads.
    XInitThreads();
    main_thread::adopt();
    software_drawing::chooseBeforeToolkitStarts();
    if (!gtk_init_check(&argc, &argv)) fatal("cannot open the display (is DISPLAY set and an X server running?)");

    // Before anything heavy, so a second start hands over at once. A login start that finds the
    // program running leaves it as it is.
    const bool minimized = hasArg(argc, argv, kMinimizedArg);
    SingleInstance instance(build_config::kIdentifier);
    if (!instance.isFirst()) {
        if (!minimized) instance.wakeFirst();
        std::printf("verbastra: already running%s\n", minimized ? "" : "; its settings window is shown");
        return 0;
    }

    auto grant = PermissionGrant::parse(build_config::kGrantJson);
    if (!grant) fatal("invalid permission grant: " + grant.error());

    TaskPool pool(kCommandWorkers);
    WebKitWebContext* context = webkit_web_context_new();
    registerAppScheme(context, embeddedAssets());

    GdkPixbuf* icon = loadAppIcon();
    if (!icon) fatal("the application icon cannot be loaded");

    // The dispatcher needs the commands, and the window commands need the host; the host is
    // built right after with the dispatcher, so the registry is filled in two steps.
    CommandRegistry commands;
    Dispatcher dispatcher(commands, std::move(grant.value()), pool);
    dispatcher.addFacility(makeGlobalShortcutFacility());
    dispatcher.addFacility(makeClipboardFacility());
    // The notification facility is not available on this platform yet: its operations say so.
    std::unique_ptr<StoreFacility> storeFacility = makeStoreFacility();
    StoreFacility& store = *storeFacility;
    dispatcher.addFacility(std::move(storeFacility));
    dispatcher.addFacility(makeShellOpenFacility());
    dispatcher.addFacility(makeAutostartFacility());
    dispatcher.addFacility(makeEventFacility());

    // The sequence needs the host and the host's last-window hook needs the sequence.
    std::unique_ptr<ExitSequence> exitSequence;
    GtkWindowHost windows(context, dispatcher, icon, [&exitSequence] { exitSequence->beginWithoutPage(); });
    exitSequence = std::make_unique<ExitSequence>(exitSteps(windows, store), kPageFlushLimit, kExitLimit);
    commands = buildCommands(windows);
    dispatcher.addFacility(makeWebAccessFacility(
        [&windows](std::vector<std::string> patterns) { windows.setCorsAllowlist(std::move(patterns)); }));
    // Closing the settings window ends its page: the change it holds back is written first.
    windows.setCloseRequestHandler([&windows](const std::string& label, std::function<void()> close) {
        PageView* page = label == "settings" ? windows.page(label) : nullptr;
        if (!page) return close();
        flushPageThen(*page, kPageFlushLimit, std::move(close));
    });

    WindowSpec settings = windows::settingsAtStart();
    settings.startsHidden = minimized;
    if (Status created = windows.create(settings); !created) {
        fatal("cannot create the settings window: " + created.error());
    }

    auto tray = TrayIcon::create(windows, [&exitSequence] { exitSequence->begin(); });
    if (!tray) fatal(tray.error());
    // A later start brings the settings window forward as the tray's "Settings" does.
    instance.onLaterStart([&windows] { handleTrayChoice("settings", windows, [] {}); });
    // On the main loop, never in a signal handler: the sequence talks to the page and the store.
    g_unix_signal_add(SIGTERM, onTerminate, exitSequence.get());
    g_unix_signal_add(SIGINT, onTerminate, exitSequence.get());
    startForegroundAppWatcher();
    startTestDriver(windows);

    // The loop runs until the exit sequence ends the process. A command still running may be
    // waiting for the main loop, so the process never waits for the task pool.
    gtk_main();
    endProcess();
}
