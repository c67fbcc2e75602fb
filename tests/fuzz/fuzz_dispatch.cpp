// Invocation messages are the pages' whole way into the program: JSON text that names an
// application command or a facility operation, with arguments. The real commands run behind
// stand-ins for the desktop (windows, sounds, keystrokes, the application in front).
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
#include "features/foreground_app/previous_app.h"
#include "features/foreground_app/target_app_commands.h"
#include "features/keystrokes/keyboard_commands.h"
#include "features/sounds/sound_command.h"
#include "features/windows/window_commands.h"
#include "unit/shell/fake_window_host.h"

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

// Stands for every facility of the grant: it must only ever see operations the grant allows.
class EchoFacility : public Facility {
public:
    EchoFacility(std::string name, const PermissionGrant& grant) : name_(std::move(name)), grant_(grant) {}
    std::string_view name() const override { return name_; }
    void invoke(std::string_view op, const Json& args, const Caller&, Reply reply) override {
        if (!grant_.allows(name_, std::string(op))) std::abort();
        reply(Json{{"op", op}, {"args", args}});
    }

private:
    std::string name_;
    const PermissionGrant& grant_;
};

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
            dispatcher->addFacility(std::make_unique<EchoFacility>(name, grant));
        }
    }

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
