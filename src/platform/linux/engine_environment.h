#pragma once

#include <span>

#include "platform/session.h"

// GTK, WebKit and JavaScriptCore read some of their choices from the environment, in this
// process and in the web and network processes it starts. Left alone, they set up OpenGL at start
// to probe what the display could do (where there is no GPU that loads Mesa's software renderer
// with LLVM: about 20 MB per process and a good part of the start-up time) although the pages are
// drawn on the CPU, and every process keeps JavaScript compilers and their code for pages whose
// scripts are small.
namespace verbastra::engine_environment {

// Before gtk_init, and so before any web process starts, for the session the toolkit will open.
// A value the user set already is left as it is.
void chooseBeforeToolkitStarts(SessionKind session);

// The variables this process set for itself, which programs it launches must not inherit.
std::span<const char* const> variablesSetHere();

}  // namespace verbastra::engine_environment
