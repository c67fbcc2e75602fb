/*
 * Switches start at login on and off by creating or deleting one desktop entry in the user's
 * autostart folder. The file's existence is the whole state, so nothing is cached and a change
 * made by another program shows in the next is_enabled. enable builds the text with
 * autostartEntry, which relies on execArgument for the escaping.
 */
#include "features/autostart/autostart_facility.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>

#include "common/glib_ptr.h"

namespace verbastra {

namespace {

constexpr const char* kEntryName = "com.verbastra.app.desktop";

std::string entryPath() { return (std::filesystem::path(g_get_user_config_dir()) / "autostart" / kEntryName).string(); }

// The Exec value of a desktop entry for one program path, in three layers as readers undo them:
// the path in double quotes with ", `, $ and \ escaped; the key file's own escapes for a
// backslash and for control characters on top of that; and % doubled, as it starts field codes.
std::string execArgument(const std::string& path) {
    // The path /a$b first becomes "/a\$b" with its quotes, then "/a\\$b" in the file. A backslash
    // in the path ends up as four: doubled for the quotes, then each of the two doubled again for
    // the key file. Escaping in one pass would miss the backslashes that the first loop adds.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';

    std::string value;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            case '%':
                value += "%%";
                break;
            default:
                value += c;
        }
    }
    return value;
}

class AutostartFacility : public Facility {
public:
    std::string_view name() const override { return "autostart"; }
    std::vector<std::string_view> operations() const override { return {"is_enabled", "enable", "disable"}; }

    void invoke(std::string_view op, const Json&, const Caller&, Reply reply) override {
        const std::string path = entryPath();
        // Looks only for the file and does not read it, so an entry with other contents counts as
        // enabled too.
        if (op == "is_enabled") return reply(Json(g_file_test(path.c_str(), G_FILE_TEST_EXISTS) == TRUE));
        if (op == "disable") {
            // Disabling what is already disabled succeeds, since only an existing file is removed.
            if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && g_remove(path.c_str()) != 0) {
                return reply(fail("Failed to remove the autostart entry " + path));
            }
            return reply(Json(nullptr));
        }
        if (op == "enable") {
            std::error_code error;
            // The link names the binary that is running, however it was started. Enabling again
            // rewrites the entry, which brings it up to date after the program has moved.
            const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
            if (error) return reply(fail("Failed to find the program's own path: " + error.message()));
            // `error` is passed so that this does not throw, and is not read: without the folder
            // the write below fails and reports the reason.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
            GError* rawError = nullptr;
            const std::string text = autostartEntry(executable.string());
            const bool written =
                g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()), &rawError);
            // Takes ownership at once, so the error is freed on both ways out.
            const GErrorPtr gerror(rawError);
            if (!written) {
                const std::string message = gerror ? gerror->message : "unknown error";
                return reply(fail("Failed to write the autostart entry: " + message));
            }
            return reply(Json(nullptr));
        }
        reply(fail("unknown autostart operation " + std::string(op)));
    }
};

}  // namespace

std::string autostartEntry(const std::string& executable) {
    // The option stands outside the quoted path; inside the quotes it would become part of the
    // program's name.
    return "[Desktop Entry]\nType=Application\nName=Verbastra\nExec=" + execArgument(executable) +
           " --minimized\nX-GNOME-Autostart-enabled=true\n";
}

std::unique_ptr<Facility> makeAutostartFacility() { return std::make_unique<AutostartFacility>(); }

}  // namespace verbastra
