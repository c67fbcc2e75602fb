#pragma once

#include <memory>

#include "bridge/facility.h"
#include "platform/clipboard.h"

namespace verbastra {

// "clipboard-manager": plain text on the desktop's clipboard.
//   read_text {} -> text; the empty text when the clipboard holds no text
//   write_text {text} -> null
//   change_count {} -> number that grows whenever some program (this one included) takes the
//                      clipboard, so a page can tell whether a copy happened without
//                      clearing the clipboard first
//   await_change {since, timeoutMs?} -> the change count as soon as it differs from `since`, or
//                      as it stands after timeoutMs (at most 10 s); read the count before the copy
//                      keystroke and ask with it, and no copy slips by unseen
//   read_foreground_selection {} -> text selected in the application in front, read from the
//                      primary selection while that application owns it (no keystroke);
//                      the empty text otherwise
//   write_primary {text} -> null; the primary selection, for a terminal's Shift+Insert
//   clear {} -> null; lets the clipboard go when this program holds it
//   await_fetch {selection: "clipboard"|"primary", timeoutMs?} -> "fetched" once another
//                      program has fetched what this program offers there (requests after this
//                      call), "timeout" after timeoutMs (at most 10 s), "lost" when another
//                      program took the selection
// Thread rule: invoked on the GTK main thread.
std::unique_ptr<Facility> makeClipboardFacility();
std::unique_ptr<Facility> makeClipboardFacility(std::unique_ptr<Clipboard> clipboard);

}  // namespace verbastra
