#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace verbastra {

// The runs a shortcut starts, by the names pages register them with and the command line uses.
enum class ShortcutAction { Translate, Popup, Enhance };

inline constexpr std::array<std::string_view, 3> kShortcutActionNames{"translate", "popup", "enhance"};

inline std::string_view actionName(ShortcutAction action) {
    return kShortcutActionNames[static_cast<std::size_t>(action)];
}

inline std::optional<ShortcutAction> parseShortcutAction(std::string_view name) {
    for (std::size_t i = 0; i < kShortcutActionNames.size(); ++i) {
        if (kShortcutActionNames[i] == name) return static_cast<ShortcutAction>(i);
    }
    return std::nullopt;
}

}  // namespace verbastra
