#include "platform/wayland/wayland_platform.h"

namespace verbastra {

namespace {
class NoForegroundApp final : public ForegroundAppSource {
public:
    Result<std::string> query() override { return fail(foreground_error::kNoFrontmost); }
};
}  // namespace

std::unique_ptr<ForegroundAppSource> makeWaylandForegroundAppSource() { return std::make_unique<NoForegroundApp>(); }

void watchWaylandForegroundApp(const std::function<void(const std::string&)>&) {}

}  // namespace verbastra
