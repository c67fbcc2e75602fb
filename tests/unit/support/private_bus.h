#pragma once

// A D-Bus bus of the test's own (dbus-daemon with no service folders, so nothing is started on
// demand) and a GlobalShortcuts portal stand-in on it (portal_stand_in.py in python-dbusmock).

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "common/glib_ptr.h"

namespace verbastra::testing {

// Kills and then waits, so the process is gone and reaped when the pointer is reset. The reference
// is dropped last because both calls before it still need the object. unique_ptr does not call
// this for null.
struct SubprocessStop {
    void operator()(GSubprocess* process) const {
        g_subprocess_force_exit(process);
        g_subprocess_wait(process, nullptr, nullptr);
        g_object_unref(process);
    }
};
using SubprocessPtr = std::unique_ptr<GSubprocess, SubprocessStop>;

using ConnectionPtr = GObjectPtr<GDBusConnection>;
using VariantPtr = GVariantPtr;

// How long a helper process gets to come up; the test goes on as soon as it is there.
constexpr std::chrono::seconds kHelperStartLimit(10);

class PrivateBus {
public:
    PrivateBus() {
        // The process id keeps test programs that run side by side from overwriting each other's
        // file.
        const std::filesystem::path config =
            std::filesystem::temp_directory_path() / ("verbastra-unit-bus-" + std::to_string(getpid()) + ".conf");
        std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        GError* error = nullptr;
        const std::string configArg = "--config-file=" + config.string();
        // Without --nofork the daemon would detach, and the handle kept here would no longer be
        // the process to kill. The address goes to descriptor 1, which is the pipe read below.
        daemon_.reset(g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "dbus-daemon", "--nofork",
                                       "--print-address=1", configArg.c_str(), nullptr));
        if (!daemon_) {
            failure_ = std::string("dbus-daemon: ") + error->message;
            g_error_free(error);
            return;
        }
        GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get()));
        // Blocks until the daemon has printed its address or closed its output. The socket's name
        // is picked by the daemon under /tmp, so this line is the only way to learn it.
        char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
        g_object_unref(lines);
        // Not earlier: the daemon reads the configuration before it can print an address.
        std::filesystem::remove(config);
        if (!line) {
            failure_ = "dbus-daemon printed no address";
            return;
        }
        address_ = line;
        g_free(line);
    }

    const std::string& address() const { return address_; }
    const std::string& failure() const { return failure_; }

    // A client connection of the test's own, to drive the stand-in.
    ConnectionPtr connect() const {
        // The first flag makes this side the client in the authentication; the second registers
        // with the bus, without which calls to names on it would not work. The connection is a new
        // one, not GLib's shared session connection, and null when it cannot be made.
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        return ConnectionPtr(
            g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, nullptr));
    }

private:
    SubprocessPtr daemon_;
    std::string address_;
    std::string failure_;
};

// A stand-in template of the tests (`relativePath` in the source tree), found above the test program.
inline std::filesystem::path standInTemplate(const char* relativePath) {
    // Starts from the program's own location, so the working directory does not matter.
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // With the program at /src/build/unit/tests, this looks in /src/build/unit, /src/build and
    // then /src. The root folder itself is not tried, and an empty path means not found.
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        const auto candidate = dir / relativePath;
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

// A failed call leaves no reply and counts as not owned, so a caller that polls simply tries
// again.
inline bool nameHasOwner(GDBusConnection* bus, const char* name) {
    VariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                 G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

// A portal stand-in (a python-dbusmock template) on the private bus, running until destroyed; the
// test steers it through the template's TestControl interface.
class PortalStandIn {
public:
    // The GlobalShortcuts stand-in; `bindAnswer` is its BindShortcuts Response code.
    PortalStandIn(const PrivateBus& bus, unsigned bindAnswer)
        : PortalStandIn(bus, "tests/unit/platform/wayland/portal_stand_in.py",
                        R"({"bind_answer": )" + std::to_string(bindAnswer) + "}",
                        "org.freedesktop.portal.GlobalShortcuts.TestControl") {}

    // The template at `script` (a path in the source tree) with `parameters` (JSON).
    PortalStandIn(const PrivateBus& bus, const char* script, const std::string& parameters,
                  std::string controlInterface)
        : control_(bus.connect()), controlInterface_(std::move(controlInterface)) {
        const std::filesystem::path found = standInTemplate(script);
        if (found.empty()) {
            failure_ = std::string(script) + " not found above the test program";
            return;
        }
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
        // Set for the child alone: the test's own environment keeps its session bus.
        g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), TRUE);
        GError* error = nullptr;
        // Debian's interpreter, where python3-dbusmock is installed.
        process_.reset(g_subprocess_launcher_spawn(launcher, &error, "/usr/bin/python3", "-m", "dbusmock", "--session",
                                                   "-t", found.c_str(), "-p", parameters.c_str(), "-l", "/dev/null",
                                                   nullptr));
        g_object_unref(launcher);
        if (!process_) {
            failure_ = std::string("python3 -m dbusmock: ") + error->message;
            g_error_free(error);
            return;
        }
        // A started process is not yet a usable one: Python has to load and claim the name first,
        // and nothing on this bus would start the service on demand. The name is looked for every
        // 20 ms, for up to 10 s.
        const auto deadline = std::chrono::steady_clock::now() + kHelperStartLimit;
        while (!nameHasOwner(control_.get(), "org.freedesktop.portal.Desktop")) {
            if (std::chrono::steady_clock::now() > deadline) {
                failure_ = "the portal stand-in did not come up";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const std::string& failure() const { return failure_; }

    // Blocks until the reply is there. Null stands for an error reply as well as for a reply whose
    // type is not `replyType`, which is a tuple type such as "(b)". A floating `parameters` is
    // consumed by the call.
    VariantPtr control(const char* method, GVariant* parameters, const char* replyType) {
        return VariantPtr(g_dbus_connection_call_sync(control_.get(), "org.freedesktop.portal.Desktop",
                                                      "/org/freedesktop/portal/desktop", controlInterface_.c_str(),
                                                      method, parameters, G_VARIANT_TYPE(replyType),
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    }

    // Borrowed: it ends with this object.
    GDBusConnection* controlConnection() const { return control_.get(); }

private:
    ConnectionPtr control_;
    std::string controlInterface_;
    SubprocessPtr process_;
    std::string failure_;
};

}  // namespace verbastra::testing
