// Accelerator texts come from pages and from the settings file, so any bytes may arrive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "features/shortcuts/accelerator.h"

using namespace verbastra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto combo = parseAccelerator(text);
    if (!combo.ok()) {
        if (combo.error().empty()) std::abort();  // a refusal always says why
        return 0;
    }
    // An accepted accelerator names one real key and only the modifiers the desktop knows.
    constexpr std::uint32_t kKnownModifiers = kHotkeyControl | kHotkeyAlt | kHotkeyShift | kHotkeySuper;
    if (combo.value().keysym == 0 || (combo.value().modifiers & ~kKnownModifiers) != 0) std::abort();
    // The same text always means the same combination.
    const auto again = parseAccelerator(text);
    if (!again.ok() || !(again.value() == combo.value())) std::abort();
    return 0;
}
