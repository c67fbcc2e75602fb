// Invocation messages are the pages' whole way into the program: JSON text that names an
// application command or a facility operation, with arguments. The real commands run behind
// stand-ins for the desktop (windows, sounds, keystrokes, the application in front), and so do
// the real facilities, with their own argument checks and conversions, behind stand-ins for the
// clipboard, the key grabs, the keyring and the data folder. Only the facilities whose every
// operation acts outside the process (opening addresses, the login entry) are echoes.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "build_config.h"
#include "common/main_thread.h"
#include "common/utf8.h"
#include "features/clipboard/clipboard_facility.h"
#include "features/events/event_facility.h"
#include "features/foreground_app/previous_app.h"
#include "features/foreground_app/target_app_commands.h"
#include "features/keystrokes/keyboard_commands.h"
#include "features/shortcuts/global_shortcut_facility.h"
#include "features/sounds/sound_command.h"
#include "features/store/store_facility.h"
#include "features/web_access/web_access_facility.h"
#include "features/windows/window_commands.h"
#include "fuzz/store_support.h"
#include "unit/features/windows/fake_window_host.h"

using namespace verbastra;

namespace {

class SilentPlayer : public SoundPlayer {
public:
    void play(std::string_view) noexcept override {}
};

// Process names may hold any bytes, and a 15-byte cut can split a character.
class ForeignApps : public ForegroundAppSource {
public:
    Result<std::string> query() override {
        static const char* const kNames[] = {"xterm", "caf\xC3", "\xFF\xFE", "verbastra"};
        return std::string(kNames[next_++ % std::size(kNames)]);
    }

private:
    std::size_t next_ = 0;
};

// Answers at once, as a clipboard with nothing in it and no other program would.
class QuietClipboard : public Clipboard {
public:
    void readText(TextCallback done) override { done(std::optional<std::string>{}); }
    Status writeText(const std::string&) override { return ok(); }
    Result<std::uint64_t> changeCount() const override { return std::uint64_t{0}; }
    void awaitChange(std::uint64_t since, std::chrono::milliseconds, ChangeCallback done) override { done(since); }
    void readForegroundSelection(TextCallback done) override { done(std::optional<std::string>{}); }
    Status writePrimary(const std::string&) override { return ok(); }
    void clear() override {}
    void awaitFetch(Selection, std::chrono::milliseconds, FetchCallback done) override { done(FetchOutcome::TimedOut); }
};

// Takes every combination and never presses one.
class QuietRegistrar : public HotkeyRegistrar {
public:
    Status grab(const HotkeyCombo&) override { return ok(); }
    void ungrab(const HotkeyCombo&) override {}
    void setListener(Listener) override {}
};

// Puts a facility (real or echo) behind the check that it only ever sees operations the grant allows.
class GrantChecked : public Facility {
public:
    GrantChecked(std::unique_ptr<Facility> inner, const PermissionGrant& grant)
        : inner_(std::move(inner)), grant_(grant) {}
    std::string_view name() const override { return inner_->name(); }
    void invoke(std::string_view op, const Json& args, const Caller& caller, Reply reply) override {
        if (!grant_.allows(std::string(inner_->name()), std::string(op))) std::abort();
        inner_->invoke(op, args, caller, std::move(reply));
    }

private:
    std::unique_ptr<Facility> inner_;
    const PermissionGrant& grant_;
};

// Stands for a facility whose operations act outside the process.
class EchoFacility : public Facility {
public:
    explicit EchoFacility(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    void invoke(std::string_view op, const Json& args, const Caller&, Reply reply) override {
        reply(Json{{"op", op}, {"args", args}});
    }

private:
    std::string name_;
};

std::unique_ptr<Facility> facilityFor(const std::string& name, const std::string& dataDir) {
    if (name == "clipboard-manager") return makeClipboardFacility(std::make_unique<QuietClipboard>());
    if (name == "global-shortcut") return makeGlobalShortcutFacility(std::make_unique<QuietRegistrar>());
    if (name == "store") return makeStoreFacility(dataDir, std::make_unique<fuzzing::MemoryKeyring>(true));
    if (name == "event") return makeEventFacility();
    if (name == "web-access") return makeWebAccessFacility([](std::vector<std::string>) {});
    return std::make_unique<EchoFacility>(name);
}

struct Harness {
    Harness() : grant(PermissionGrant::parse(build_config::kGrantJson).value()), pool(2) {
        for (auto& command : windowCommands(windows)) commands.add(std::move(command));
        commands.add(playSoundCommand(player));
        for (auto& command : targetAppCommands(std::make_shared<ForeignApps>(), previous)) {
            commands.add(std::move(command));
        }
        KeystrokeEnvironment noDisplay{[]() -> Result<std::unique_ptr<KeyInjector>> { return fail("no display"); },
                                       [](std::chrono::milliseconds) {}};
        for (auto& command : keyboardCommands(noDisplay)) commands.add(std::move(command));

        dispatcher = std::make_unique<Dispatcher>(commands, grant, pool);
        const Json granted = Json::parse(build_config::kGrantJson)["permissions"];
        for (const auto& [name, ops] : granted.items()) {
            auto facility = facilityFor(name, scratch.path());
            if (facility->name() != name) std::abort();  // the grant names a facility by another name
            dispatcher->addFacility(std::make_unique<GrantChecked>(std::move(facility), grant));
        }
    }

    fuzzing::ScratchFolder scratch;  // the store's data folder for the run
    testing::FakeWindowHost windows;
    SilentPlayer player;
    PreviousApp previous;
    CommandRegistry commands;
    PermissionGrant grant;
    TaskPool pool;
    std::unique_ptr<Dispatcher> dispatcher;
};

Harness* harness = nullptr;
std::uint64_t invocation = 0;  // the one whose reply is awaited; an answer to an older one is a second reply

void checkAnswer(const Result<Json>& answer) {
    if (!answer.ok()) {
        if (answer.error().empty() || !isValidUtf8(answer.error())) std::abort();
        return;
    }
    try {
        (void)answer.value().dump();  // the strict dump throws on text that is not UTF-8
    } catch (const Json::exception&) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    main_thread::adopt();
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    harness->windows.calls.clear();
    harness->windows.created.clear();
    harness->scratch.empty();  // what the store wrote for the last input

    const std::uint64_t id = ++invocation;
    bool answered = false;
    harness->dispatcher->dispatch(std::string(reinterpret_cast<const char*>(data), size),
                                  Caller{"settings", 1, nullptr}, [id, &answered](Result<Json> answer) {
                                      if (id != invocation || answered) std::abort();
                                      answered = true;
                                      checkAnswer(answer);
                                  });
    // A missing reply shows as a time-out of the fuzzer (its -timeout option).
    while (!answered) g_main_context_iteration(nullptr, TRUE);
    return 0;
}
