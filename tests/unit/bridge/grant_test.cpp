/*
 * Checks that the permission grant built into the program lists only operations its facilities
 * have. The facilities are built over do-nothing platform parts, then the test walks the grant's
 * "permissions" object, finds the facility of each name and looks for each listed operation in
 * what operations() returns. The check goes one way: an operation that a facility offers but the
 * grant omits passes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "build_config.h"
#include "common/main_thread.h"
#include "features/autostart/autostart_facility.h"
#include "features/clipboard/clipboard_facility.h"
#include "features/events/event_facility.h"
#include "features/notifications/notification_facility.h"
#include "features/shortcuts/global_shortcut_facility.h"
#include "features/store/store_facility.h"
#include "features/url_opening/url_open_facility.h"
#include "features/web_access/web_access_facility.h"

namespace verbastra {
namespace {

// Inert platform parts: the facilities are only built and asked for their operations.
class InertClipboard final : public Clipboard {
public:
    // Like the other callbacks here, answered at once, so no request is left pending.
    void readText(TextCallback done) override { done(std::optional<std::string>{}); }
    Status writeText(const std::string&) override { return ok(); }
    Result<std::uint64_t> changeCount() const override { return std::uint64_t{0}; }
    // Handing back the count it was given means that nothing has changed.
    void awaitChange(std::uint64_t since, std::chrono::milliseconds, ChangeCallback done) override { done(since); }
    void readForegroundSelection(TextCallback done) override { done(std::optional<std::string>{}); }
    Status writePrimary(const std::string&) override { return ok(); }
    void clear() override {}
    void awaitFetch(Selection, std::chrono::milliseconds, FetchCallback done) override { done(FetchOutcome::TimedOut); }
};

class InertRegistrar final : public HotkeyRegistrar {
public:
    Status grab(const HotkeyCombo&) override { return ok(); }
    void ungrab(const HotkeyCombo&) override {}
    void setListener(Listener) override {}
};

class InertSecrets final : public SecretStore {
public:
    Status store(const SecretKey&, const std::string&) override { return ok(); }
    Result<std::optional<std::string>> lookup(const SecretKey&) override { return std::optional<std::string>{}; }
    Status remove(const SecretKey&) override { return ok(); }
};

// Every facility the program installs, as main() installs it.
std::vector<std::unique_ptr<Facility>> programFacilities() {
    // Order does not matter, as the test searches by name. A facility missing from this list makes
    // the test fail once the grant names it.
    std::vector<std::unique_ptr<Facility>> facilities;
    facilities.push_back(makeGlobalShortcutFacility(std::make_unique<InertRegistrar>()));
    facilities.push_back(makeClipboardFacility(std::make_unique<InertClipboard>()));
    facilities.push_back(makeStoreFacility(::testing::TempDir(), std::make_unique<InertSecrets>()));
    facilities.push_back(makeUrlOpenFacility());
    facilities.push_back(makeAutostartFacility());
    facilities.push_back(makeEventFacility());
    facilities.push_back(makeWebAccessFacility([](std::vector<std::string>) {}));
    facilities.push_back(makeNotificationFacility());
    return facilities;
}

// A granted operation that no facility answers would open to the pages whatever is added under
// that name later.
TEST(PermissionGrantTest, GrantsOnlyOperationsTheProgramHas) {
    main_thread::adopt();
    const auto facilities = programFacilities();
    const Json grant = Json::parse(build_config::kGrantJson);
    ASSERT_TRUE(grant.contains("permissions"));
    for (const auto& entry : grant["permissions"].items()) {
        const std::string name = entry.key();
        const Json& operations = entry.value();
        // Adds the facility's name to each failure reported inside this pass of the loop.
        SCOPED_TRACE(name);
        auto facility = std::ranges::find_if(facilities, [&](const auto& f) { return f->name() == name; });
        // Has to be an ASSERT: the iterator is dereferenced next, and the end iterator must not
        // be.
        ASSERT_NE(facility, facilities.end()) << "the grant names a facility the program does not have";
        // The views do not own their text, so the facilities are kept alive for the whole loop.
        const std::vector<std::string_view> known = (*facility)->operations();
        for (const Json& op : operations) {
            // EXPECT rather than ASSERT, so one run reports all the unknown operations of a
            // facility.
            EXPECT_NE(std::ranges::find(known, op.get<std::string>()), known.end())
                << "granted but not an operation: " << op.get<std::string>();
        }
    }
}

}  // namespace
}  // namespace verbastra
