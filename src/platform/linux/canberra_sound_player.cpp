// Event sounds through libcanberra and the desktop's sound theme.

#include <canberra.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/sound_player.h"

namespace verbastra {

namespace {

// ALSA reports every failure to open a device on standard error, and a machine without a sound
// card would print a dozen lines per cue. Sounds are optional here, so ALSA is told to keep
// quiet. libasound is reached at run time because libcanberra loads it only through its ALSA
// driver; without ALSA there is nothing to silence.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&quietAlsaError);
    // The library stays loaded for the process, so the handler stays in place.
}

struct ContextDeleter {
    void operator()(ca_context* context) const { ca_context_destroy(context); }
};
using ContextPtr = std::unique_ptr<ca_context, ContextDeleter>;

class CanberraSoundPlayer final : public SoundPlayer {
public:
    void play(std::string_view eventId) noexcept override {
        const std::string id(eventId);
        std::lock_guard lock(lock_);
        if (!context_) context_ = open();
        if (!context_) return;
        // Asynchronous: starts the sound and returns. A missing sound or device is skipped.
        ca_context_play(context_.get(), 0, CA_PROP_EVENT_ID, id.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL, "permanent",
                        nullptr);
    }

private:
    // A failure leaves no context, and the next cue tries again (a sound server may start
    // after the program).
    static ContextPtr open() {
        static std::once_flag quiet;
        std::call_once(quiet, silenceAlsa);
        ca_context* raw = nullptr;
        if (ca_context_create(&raw) != CA_SUCCESS) return nullptr;
        ContextPtr context(raw);
        ca_context_change_props(raw, CA_PROP_APPLICATION_NAME, "Verbastra", CA_PROP_APPLICATION_ID, "com.verbastra.app",
                                nullptr);
        if (ca_context_open(raw) != CA_SUCCESS) return nullptr;
        return context;
    }

    std::mutex lock_;  // guards the context, created on first use
    ContextPtr context_;
};

}  // namespace

SoundPlayer& systemSoundPlayer() {
    static CanberraSoundPlayer player;
    return player;
}

}  // namespace verbastra
