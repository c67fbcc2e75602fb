#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace verbastra {

// The desktop's clipboard (on X11 the CLIPBOARD selection, not the primary selection).
// Thread rule: readText and writeText run on the GTK main thread; changeCount on any thread.
class Clipboard {
public:
    // The clipboard's text, std::nullopt when it holds none, or an error.
    using TextCallback = std::function<void(Result<std::optional<std::string>>)>;

    virtual ~Clipboard() = default;

    // Asks the clipboard's owner for its text without blocking the main loop; `done` runs
    // exactly once on the main thread, possibly before readText returns.
    virtual void readText(TextCallback done) = 0;
    // Takes the clipboard; the text stays available to other programs while this one runs.
    virtual Status writeText(const std::string& text) = 0;
    // Grows by at least one whenever some program (this one included) takes the clipboard,
    // also when its owner takes it again. Fails when changes cannot be watched.
    virtual Result<std::uint64_t> changeCount() const = 0;
};

std::unique_ptr<Clipboard> makeSystemClipboard();

}  // namespace verbastra
