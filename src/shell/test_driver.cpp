/*
 * Runs a line-based test server on a Unix socket inside the program's GLib main loop, when the
 * test hooks are compiled in. Each accepted client gets a shared connection object, and the
 * pending read or running script holds the reference that keeps it alive. A line leads to one
 * answer, and only then is the next line read, so answers keep the order of requests. Separately,
 * arrival records pile up in one global list until a client asks for them.
 */
#include "shell/test_driver.h"

#ifdef VERBASTRA_TEST_HOOKS

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/callback_data.h"
#include "common/glib_ptr.h"
#include "common/json.h"
#include "common/outside_json.h"
#include "shell/gtk_window_host.h"
#include "shell/page_view.h"

namespace verbastra {

namespace {

// Holds pairs of time and command name, such as [5000, "save"], in order of arrival.
Json gArrivals = Json::array();

}  // namespace

void recordArrivalForBenchmark(std::int64_t monotonicMicros, const std::string& message) {
    // Once 100000 entries are waiting, further arrivals are dropped until the list is taken, which
    // bounds memory in a long run.
    if (gArrivals.size() >= 100000) return;
    const auto outside = parseOutsideJson(message);
    const Json& parsed = outside ? outside.value() : Json();
    // A message that does not parse, or has no string "cmd", is still recorded, with an empty
    // name.
    const std::string cmd = parsed.is_object() && parsed.contains("cmd") && parsed["cmd"].is_string()
                                ? parsed["cmd"].get<std::string>()
                                : "";
    gArrivals.push_back(Json::array({monotonicMicros, cmd}));
}

// Taking the list also empties it, so each benchmark pass sees only arrivals since the previous
// take.
Json takeArrivalsForBenchmark() { return std::exchange(gArrivals, Json::array()); }

namespace {

// One client of the driver; it stays open while a line is awaited or a script runs for it.
struct Connection {
    GObjectPtr<GSocketConnection> connection;
    GObjectPtr<GDataInputStream> input;
    GtkWindowHost* windows;
};

// The write blocks and its outcome is ignored.
void writeLine(const Connection& conn, const Json& answer) {
    const std::string line = toJsonText(answer) + "\n";
    GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(conn.connection.get()));
    g_output_stream_write_all(output, line.data(), line.size(), nullptr, nullptr, nullptr);
}

void readNext(const std::shared_ptr<Connection>& conn);

void onLine(const std::shared_ptr<Connection>& conn, GObject* source, GAsyncResult* result) {
    gsize length = 0;
    const GPtr<char> line(
        g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr));
    if (!line) return;  // the client left: nothing holds the connection any more
    const auto outside = parseOutsideJson(line.get());
    // Unparsable text becomes a discarded value, which both checks below test before looking up
    // any key.
    const Json request = outside ? outside.value() : Json(Json::value_t::discarded);
    if (!request.is_discarded() && request.value("op", "") == "arrivals") {
        writeLine(*conn, Json{{"ok", takeArrivalsForBenchmark()}});
        return readNext(conn);
    }
    if (request.is_discarded() || !request.contains("window") || !request.contains("script")) {
        writeLine(*conn, Json{{"error", "expected {window, script}"}});
        return readNext(conn);
    }
    PageView* page = conn->windows->page(request["window"].get<std::string>());
    if (!page) {
        writeLine(*conn, Json{{"error", "no window " + request["window"].get<std::string>()}});
        return readNext(conn);
    }
    // The callback holds the connection while the script runs; the next read starts only after its
    // answer is written, so one client never has two scripts running.
    page->evaluate(request["script"].get<std::string>(), [conn](Result<Json> answer) {
        writeLine(*conn, answer.ok() ? Json{{"ok", answer.value()}} : Json{{"error", answer.error()}});
        readNext(conn);
    });
}

void readNext(const std::shared_ptr<Connection>& conn) {
    // The read's callback owns a reference to the connection; without it the streams could be
    // released mid-read.
    const AsyncReady ready = onceReady([conn](GObject* source, GAsyncResult* result) { onLine(conn, source, result); });
    g_data_input_stream_read_line_async(conn->input.get(), G_PRIORITY_DEFAULT, nullptr, ready.callback, ready.data);
}

gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    readNext(std::make_shared<Connection>(Connection{
        refObject(connection),
        GObjectPtr<GDataInputStream>(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)))),
        static_cast<GtkWindowHost*>(data)}));
    return TRUE;
}

}  // namespace

void startTestDriver(GtkWindowHost& windows) {
    const char* path = std::getenv("VERBASTRA_TEST_SOCKET");
    if (!path || !*path) return;
    // Binding fails if the path already exists, so a socket file left by an earlier run is removed
    // first.
    g_unlink(path);
    // The service listens until the process ends: nothing releases it.
    GSocketService* service = g_socket_service_new();
    const GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(path));
    GError* rawError = nullptr;
    const bool listening =
        g_socket_listener_add_address(G_SOCKET_LISTENER(service), address.get(), G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &rawError);
    const GErrorPtr error(rawError);
    if (!listening) g_printerr("verbastra: test driver cannot listen on %s: %s\n", path, error->message);
    g_signal_connect(service, "incoming", G_CALLBACK(onIncoming), &windows);
    g_socket_service_start(service);
}

}  // namespace verbastra

#else

namespace verbastra {
void startTestDriver(GtkWindowHost&) {}
}  // namespace verbastra

#endif
