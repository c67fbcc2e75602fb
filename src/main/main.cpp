// Start-up: facilities, commands, the settings window, the tray and the foreground watcher.
#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "build_config.h"
#include "commands/sound_command.h"
#include "commands/window_commands.h"
#include "facilities/autostart/autostart_facility.h"
#include "facilities/clipboard/clipboard_facility.h"
#include "facilities/event/event_facility.h"
#include "facilities/global_shortcut/global_shortcut_facility.h"
#include "facilities/shell_open/shell_open_facility.h"
#include "facilities/store/store_facility.h"
#include "keyboard/foreground_app_watcher.h"
#include "keyboard/keyboard_commands.h"
#include "keyboard/target_app_commands.h"
#include "main/command_registry.h"
#include "shell/app_icon.h"
#include "shell/app_scheme.h"
#include "shell/asset_table.h"
#include "shell/dispatcher.h"
#include "shell/gtk_window_host.h"
#include "shell/main_thread.h"
#include "shell/test_driver.h"
#include "tray/tray_icon.h"

namespace {

// Commands block a worker for their pauses (up to about 1.2 s for a keystroke command), so a few
// may wait at once without holding up the others.
constexpr int kCommandWorkers = 8;

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "verbastra: %s\n", message.c_str());
    std::exit(1);
}

// Ends the process at once: no window is closed first and no running command is awaited.
[[noreturn]] void quitNow() {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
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
    // "--minimized" (start at login) is accepted and not read: the settings window shows anyway.
    if (!gtk_init_check(&argc, &argv)) fatal("cannot open the display (is DISPLAY set and an X server running?)");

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
    dispatcher.addFacility(makeStoreFacility());
    dispatcher.addFacility(makeShellOpenFacility());
    dispatcher.addFacility(makeAutostartFacility());
    dispatcher.addFacility(makeEventFacility());

    GtkWindowHost windows(context, dispatcher, icon, [] { gtk_main_quit(); });
    commands = buildCommands(windows);

    if (Status created = windows.create(windows::settingsAtStart()); !created) {
        fatal("cannot create the settings window: " + created.error());
    }

    auto tray = TrayIcon::create(windows, quitNow);
    if (!tray) fatal(tray.error());
    startForegroundAppWatcher();
    startTestDriver(windows);

    gtk_main();
    // The last window is gone. A command still running may be waiting for the main loop, so the
    // process ends without waiting for the task pool.
    quitNow();
}
