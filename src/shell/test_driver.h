#pragma once

// Test builds only (VERBASTRA_TEST_HOOKS): end-to-end tests run scripts inside a window's page,
// so they reach the back end exactly the way a page does. A user's build has none of this.

namespace verbastra {

class GtkWindowHost;

// Listens on the Unix socket named by $VERBASTRA_TEST_SOCKET, if set. Each line is
// {"window": LABEL, "script": BODY-OF-AN-ASYNC-FUNCTION}; each answer line is {"ok": VALUE} or
// {"error": TEXT}.
void startTestDriver(GtkWindowHost& windows);

}  // namespace verbastra
