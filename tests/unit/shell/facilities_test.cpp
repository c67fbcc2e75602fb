/*
 * Checks several parts of the shell side by side: the delivery of events between pages, the rule
 * for which addresses may be opened, the autostart entry, and the table of embedded assets. The
 * event tests register recording pages as listeners, send through the facility, and then look at
 * what each page received. The autostart tests read the entry back with GLib, so they check what a
 * launcher would run as well as the text itself.
 */
#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <mutex>

#include "features/autostart/autostart_facility.h"
#include "features/events/event_facility.h"
#include "features/url_opening/url_policy.h"
#include "shell/asset_table.h"

namespace verbastra {
namespace {

// Stands in for a page at the receiving end of a channel: it keeps each message with its channel
// id, in order of arrival. After `kill` it refuses messages and records nothing, so a test can
// play a closed window while the object still exists.
class RecordingPage : public ChannelTarget {
public:
    bool send(std::int64_t channelId, const Json& payload) override {
        if (!alive_) return false;
        std::lock_guard lock(mutex_);
        messages.push_back({channelId, payload});
        return true;
    }
    bool alive() const override { return alive_; }
    void kill() { alive_ = false; }

    std::vector<std::pair<std::int64_t, Json>> messages;

private:
    std::mutex mutex_;
    bool alive_ = true;
};

// Fit only for operations that reply before `invoke` returns, because the callback writes to a
// local of this function. If no reply has come by then, the caller gets the error "no reply"
// instead of waiting.
Result<Json> call(Facility& facility, const std::string& op, const Json& args, const Caller& caller) {
    std::optional<Result<Json>> answer;
    facility.invoke(op, args, caller, [&](Result<Json> r) { answer = std::move(r); });
    return answer.value_or(Result<Json>(fail("no reply")));
}

TEST(EventFacilityTest, EmitReachesEveryLivingListenerWithItsId) {
    auto events = makeEventFacility();
    auto settings = std::make_shared<RecordingPage>();
    auto popup = std::make_shared<RecordingPage>();
    Caller fromSettings{"settings", 1, settings};
    Caller fromPopup{"popup", 2, popup};

    // The handler names the channel to deliver on, here 7, and the value returned by "listen" is
    // the listener's id. That id comes back in the "id" of each message and is what "unlisten"
    // takes.
    auto a =
        call(*events, "listen", {{"event", "translation-cancel"}, {"handler", {{"__channel__", 7}}}}, fromSettings);
    auto b = call(*events, "listen", {{"event", "translation-cancel"}, {"handler", {{"__channel__", 3}}}}, fromPopup);
    auto other =
        call(*events, "listen", {{"event", "translation-result"}, {"handler", {{"__channel__", 4}}}}, fromPopup);
    ASSERT_TRUE(a.ok() && b.ok() && other.ok());

    // Markup and quotes in the payload have to arrive as the same JSON value, neither escaped nor
    // cut.
    const Json payload = {{"note", "<script>\"quoted\"</script>"}};
    ASSERT_TRUE(call(*events, "emit", {{"event", "translation-cancel"}, {"payload", payload}}, fromPopup).ok());
    ASSERT_EQ(settings->messages.size(), 1u);
    EXPECT_EQ(settings->messages[0].first, 7);
    EXPECT_EQ(settings->messages[0].second,
              (Json{{"event", "translation-cancel"}, {"id", a.value()}, {"payload", payload}}));
    // The popup listens twice, but its listener on channel 4 waits for another event, so this emit
    // brings it one message, on channel 3.
    ASSERT_EQ(popup->messages.size(), 1u);
    EXPECT_EQ(popup->messages[0].first, 3);

    // emit_to reaches one window; unlisten and a dead page stop delivery.
    ASSERT_TRUE(call(*events, "emit_to", {{"target", "popup"}, {"event", "translation-cancel"}}, fromSettings).ok());
    // The target "popup" is the name in `fromPopup`. Its count goes from 1 to 2 while the settings
    // page, which listens to the same event, stays at 1.
    EXPECT_EQ(settings->messages.size(), 1u);
    EXPECT_EQ(popup->messages.size(), 2u);
    ASSERT_TRUE(call(*events, "unlisten", {{"event", "translation-cancel"}, {"eventId", b.value()}}, fromPopup).ok());
    settings->kill();
    // No listener is left to reach: the popup has withdrawn and the settings page is dead. The
    // emit still succeeds, and the popup stays at 2 messages.
    ASSERT_TRUE(call(*events, "emit", {{"event", "translation-cancel"}}, fromPopup).ok());
    EXPECT_EQ(popup->messages.size(), 2u);
}

// Covers a name with characters that are not allowed, a missing name, and a handler that is a
// plain number instead of a channel object.
TEST(EventFacilityTest, RejectsBadEventNamesAndHandlers) {
    auto events = makeEventFacility();
    Caller caller{"settings", 1, std::make_shared<RecordingPage>()};
    EXPECT_FALSE(call(*events, "emit", {{"event", "bad name!"}}, caller).ok());
    EXPECT_FALSE(call(*events, "emit", Json::object(), caller).ok());
    EXPECT_FALSE(call(*events, "listen", {{"event", "x"}, {"handler", 5}}, caller).ok());
}

TEST(UrlPolicyTest, OnlyWebMailAndPhoneAddressesOpen) {
    const std::pair<const char*, bool> cases[] = {
        {"https://console.groq.com/keys", true},
        {"http://example.org", true},
        {"mailto:help@example.org", true},
        {"tel:+6212345", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"HTTPS://upper.example", false},
        {"ssh://host", false},
        {"https://example.org/\nrm -rf", false},
        {"", false},
    };
    for (auto [url, allowed] : cases) EXPECT_EQ(checkOpenableUrl(url).ok(), allowed) << url;
}

TEST(AutostartTest, EntryRunsTheProgramMinimizedWithItsPathQuoted) {
    EXPECT_EQ(autostartEntry("/opt/my apps/verbastra"),
              "[Desktop Entry]\nType=Application\nName=Verbastra\nExec=\"/opt/my apps/verbastra\" --minimized\n"
              "X-GNOME-Autostart-enabled=true\n");
}

// Read back as a desktop session does: the key file's escapes first, then the quoting.
TEST(AutostartTest, ExecGivesBackTheExactPathWhateverItHolds) {
    // Each path holds a character that one of the layers treats specially: spaces, quotes, `$` and
    // backticks in the quoting, tabs and backslashes in the key file, `%` in the field codes.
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
        // The search goes on after the "%" that was kept, so that it is not paired again with the
        // next one: "%%%%" becomes "%%%" and then "%%".
        for (auto at = command.find("%%"); at != std::string::npos; at = command.find("%%", at + 1)) {
            command.erase(at, 1);
        }
        int argc = 0;
        char** argv = nullptr;
        // This splits and unquotes like a shell but expands nothing, so `$HOME` and the backticks
        // must come back as plain text. A path with a space that lost its quotes would show up as
        // a third argument.
        ASSERT_TRUE(g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) << command;
        EXPECT_EQ(argc, 2) << command;
        EXPECT_EQ(std::string(argv[0]), path);
        EXPECT_EQ(std::string(argv[1]), "--minimized");
        g_strfreev(argv);
        g_free(exec);
        g_key_file_free(file);
    }
}

// `size` goes in as the capacity of the buffer and comes out as the packed length, hence the cut
// at the end.
std::string compress(const std::string& text) {
    size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

TEST(AssetTableTest, ServesByExactPathAndDecompresses) {
    const std::string page = "<!doctype html><title>Lexoria</title>";
    const std::string packed = compress(page);
    const std::string broken = "not brotli";
    // The entries hold raw pointers into `packed` and `broken`, so both strings have to stay alive
    // and unchanged while the entries are in use.
    const EmbeddedAsset assets[] = {
        {"/index.html", "text/html; charset=utf-8", reinterpret_cast<const unsigned char*>(packed.data()),
         packed.size()},
        {"/assets/broken.js", "text/javascript", reinterpret_cast<const unsigned char*>(broken.data()), broken.size()},
    };
    AssetTable table(assets, 2);
    auto found = table.find("/index.html");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->body, page);
    EXPECT_EQ(found->contentType, "text/html; charset=utf-8");
    // Near misses in case, slashes and dot segments: the path is not normalised before the lookup,
    // so none of them finds the page.
    for (const char* missing : {"/INDEX.html", "index.html", "/index.html/", "/assets/", "/../index.html"}) {
        EXPECT_FALSE(table.find(missing).has_value()) << missing;
    }
    EXPECT_FALSE(table.find("/assets/broken.js").has_value());
}

}  // namespace
}  // namespace verbastra
