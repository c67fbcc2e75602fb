/*
 * Passes an address to the desktop's default handler and answers once GIO reports how the launch
 * went. Argument errors and refused addresses are answered at once; otherwise the reply moves into
 * the completion callback, which gives the outcome.
 */
#include "features/url_opening/url_open_facility.h"

#include <gio/gio.h>

#include "common/callback_data.h"
#include "common/glib_ptr.h"
#include "features/url_opening/url_policy.h"
#include "platform/linux/engine_environment.h"

namespace verbastra {

namespace {

class UrlOpenFacility : public Facility {
public:
    std::string_view name() const override { return "shell"; }
    std::vector<std::string_view> operations() const override { return {"open"}; }

    void invoke(std::string_view op, const Json& args, const Caller&, Reply reply) override {
        if (op != "open") return reply(fail("unknown shell operation " + std::string(op)));
        auto path = requireArg(args, "path", Json::value_t::string);
        if (!path) return reply(fail(path.error()));
        const std::string url = path.value().get<std::string>();
        if (Status allowed = checkOpenableUrl(url); !allowed) return reply(fail(allowed.error()));

        // The browser gets the user's environment, not the engine choices made for this program.
        const GObjectPtr<GAppLaunchContext> launch(g_app_launch_context_new());
        for (const char* name : engine_environment::variablesSetHere()) {
            g_app_launch_context_unsetenv(launch.get(), name);
        }
        // The launch finishes after invoke has returned, so the callback must own the reply; past
        // this point the local one is moved from and cannot be used.
        const AsyncReady ready = onceReady([answer = std::move(reply)](GObject*, GAsyncResult* result) {
            GError* rawError = nullptr;
            const bool launched = g_app_info_launch_default_for_uri_finish(result, &rawError);
            // Ownership is taken before the branch, so the error is freed on both paths and its
            // message stays valid while the answer is built.
            const GErrorPtr error(rawError);
            if (launched) {
                answer(Json(nullptr));
            } else {
                answer(fail(std::string("Failed to open the address: ") + (error ? error->message : "unknown error")));
            }
        });
        g_app_info_launch_default_for_uri_async(url.c_str(), launch.get(), nullptr, ready.callback, ready.data);
    }
};

}  // namespace

std::unique_ptr<Facility> makeUrlOpenFacility() { return std::make_unique<UrlOpenFacility>(); }

}  // namespace verbastra
