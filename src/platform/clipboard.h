#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace verbastra {

// The two selections a run uses: the clipboard, and the primary selection that X terminals put
// their selected text on (and paste with Shift+Insert).
enum class Selection { Clipboard, Primary };

// The desktop's clipboard (on X11 the CLIPBOARD selection) and the primary selection.
// Thread rule: everything but changeCount runs on the GTK main thread; changeCount on any thread.
class Clipboard {
public:
    // The clipboard's text, std::nullopt when it holds none, or an error.
    using TextCallback = std::function<void(Result<std::optional<std::string>>)>;
    // Whether another program fetched the offered text, the time ran out first, or the offer
    // went away (another program took the selection).
    enum class FetchOutcome { Fetched, TimedOut, Lost };
    using FetchCallback = std::function<void(FetchOutcome)>;
    // The change count, or why changes cannot be watched.
    using ChangeCallback = std::function<void(Result<std::uint64_t>)>;

    virtual ~Clipboard() = default;

    // Asks the clipboard's owner for its text without blocking the main loop; `done` runs
    // exactly once on the main thread, possibly before readText returns.
    virtual void readText(TextCallback done) = 0;
    // Takes the clipboard; the text stays available to other programs while this one runs.
    virtual Status writeText(const std::string& text) = 0;
    // Grows by at least one whenever some program (this one included) takes the clipboard,
    // also when its owner takes it again. Fails when changes cannot be watched.
    virtual Result<std::uint64_t> changeCount() const = 0;
    // `done` runs once on the main thread (possibly before awaitChange returns) with the change
    // count as soon as it differs from `since`, or with the count as it stands once `limit` has
    // passed (then equal to `since`). Given the count read before a copy keystroke, it answers the
    // moment the application has taken the clipboard, even when that happened before this call.
    virtual void awaitChange(std::uint64_t since, std::chrono::milliseconds limit, ChangeCallback done) = 0;

    // The text selected in the application in front: the primary selection, but only while that
    // application owns it (a terminal's selection, taken without any keystroke). std::nullopt
    // when another program owns it or it holds no text.
    virtual void readForegroundSelection(TextCallback done) = 0;
    // Takes the primary selection with the text, for a terminal to paste with Shift+Insert.
    virtual Status writePrimary(const std::string& text) = 0;
    // Lets the clipboard go when this program holds it, so that it holds nothing again.
    virtual void clear() = 0;
    // `done` runs once on the main thread: Fetched as soon as another program has been given
    // the text this program offers on `selection` (a request made after this call; one made
    // earlier, say by a clipboard manager, does not count), TimedOut after `limit`, Lost when
    // this program no longer offers that selection.
    virtual void awaitFetch(Selection selection, std::chrono::milliseconds limit, FetchCallback done) = 0;
};

std::unique_ptr<Clipboard> makeSystemClipboard();

}  // namespace verbastra
