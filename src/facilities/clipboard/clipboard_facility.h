#pragma once

#include <memory>

#include "facilities/facility.h"
#include "platform/clipboard.h"

namespace verbastra {

// "clipboard-manager": plain text on the desktop's clipboard.
//   read_text {} -> text; the empty text when the clipboard holds no text
//   write_text {text} -> null
//   change_count {} -> number that grows whenever some program (this one included) takes the
//                      clipboard, so a page can tell whether a copy happened without
//                      clearing the clipboard first
// Thread rule: invoked on the GTK main thread.
std::unique_ptr<Facility> makeClipboardFacility();
std::unique_ptr<Facility> makeClipboardFacility(std::unique_ptr<Clipboard> clipboard);

}  // namespace verbastra
