#pragma once

#include <optional>

typedef struct _GtkWindow GtkWindow;

// A window as a layer-shell overlay in a Wayland session: above every window, and never given the
// keyboard, so the keystrokes meant for the user's application still reach it. A compositor places
// its windows itself; a layer surface is the one kind of surface a client may put at a place of
// its choosing. Main thread only.
namespace verbastra::layer_overlay {

// Whether the compositor offers layer surfaces; the first time it does not, says so on stderr.
bool supported();

struct Position {
    int x;
    int y;  // logical pixels of the desktop (the outputs' layout)
};

// Makes `window` an overlay; it must not be realized yet. Only when `supported()`.
void makeOverlay(GtkWindow* window);

// Puts the overlay's top-left corner at `position` on the output there, or without a position
// centres it on the output the compositor chooses (the one in use).
void place(GtkWindow* window, std::optional<Position> position);

}  // namespace verbastra::layer_overlay
