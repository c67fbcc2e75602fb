#include "platform/wayland/wayland_platform.h"

namespace verbastra {

namespace {
class NoHotkeys final : public HotkeyRegistrar {
public:
    Status grab(const HotkeyCombo&) override {
        return fail("this Wayland session lets no program take key combinations");
    }
    void ungrab(const HotkeyCombo&) override {}
    void setListener(Listener) override {}
    bool takesKeys() const override { return false; }
};
}  // namespace

std::unique_ptr<HotkeyRegistrar> makeWaylandHotkeyRegistrar() { return std::make_unique<NoHotkeys>(); }

}  // namespace verbastra
