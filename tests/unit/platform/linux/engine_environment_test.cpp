#include "platform/linux/engine_environment.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace verbastra {
namespace {

// The user's own value wins, and only what this process set is withheld from the programs it launches.
TEST(EngineEnvironment, KeepsTheUsersValuesAndNamesOnlyItsOwn) {
    g_setenv("GDK_GL", "always", TRUE);
    g_unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    g_unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
    g_unsetenv("JSC_useJIT");

    engine_environment::chooseBeforeToolkitStarts(SessionKind::X11);

    EXPECT_STREQ(g_getenv("GDK_GL"), "always");
    EXPECT_STREQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    EXPECT_NE(g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), nullptr);
    EXPECT_STREQ(g_getenv("JSC_useJIT"), "false");
    auto names = engine_environment::variablesSetHere();
    EXPECT_EQ(
        std::vector<std::string>(names.begin(), names.end()),
        (std::vector<std::string>{"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE", "JSC_useJIT"}));
}

// Under Wayland a named render device leaves every page but the first undrawn (a 0x0 view).
TEST(EngineEnvironment, NamesNoRenderDeviceUnderWayland) {
    g_unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
    g_unsetenv("JSC_useJIT");

    engine_environment::chooseBeforeToolkitStarts(SessionKind::Wayland);

    EXPECT_EQ(g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), nullptr);
    EXPECT_STREQ(g_getenv("JSC_useJIT"), "false");
}

}  // namespace
}  // namespace verbastra
