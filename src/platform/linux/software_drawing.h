#pragma once

#include <span>

// The pages are small and the program draws them on the CPU. Left alone, GTK and WebKit still
// set up OpenGL at start to probe what the display could do; where there is no GPU that loads
// Mesa's software renderer with LLVM (about 20 MB per process and a good part of the start-up
// time) although nothing is ever drawn with it.
namespace verbastra::software_drawing {

// Before gtk_init: tells GTK and WebKit, for this process and its web processes, that nothing is
// drawn with GL. A value the user set already is left as it is.
void chooseBeforeToolkitStarts();

// The variables this process set for itself, which programs it launches must not inherit.
std::span<const char* const> variablesSetHere();

}  // namespace verbastra::software_drawing
