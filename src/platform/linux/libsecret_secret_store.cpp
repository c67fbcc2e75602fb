#include <libsecret/secret.h>

#include <memory>

#include "common/glib_ptr.h"
#include "platform/secret_store.h"

namespace verbastra {
namespace {

// One schema for every API key the program keeps; the attributes tie an item to the settings
// file that refers to it ("store") and to the provider slot it fills ("provider").
const SecretSchema* apiKeySchema() {
    static const SecretSchema schema = {
        "com.verbastra.app.ApiKey",
        SECRET_SCHEMA_NONE,
        {
            {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"provider", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// libsecret wipes the memory of a password it hands out when it is freed this way.
struct PasswordFree {
    void operator()(gchar* p) const { secret_password_free(p); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

std::string describe(const char* what, const GError* error) {
    return std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
}

class LibsecretSecretStore final : public SecretStore {
public:
    Status store(const SecretKey& key, const std::string& secret) override {
        GError* raw = nullptr;
        // The keyring's list shows the label: the program's own items are not API keys.
        const bool programItem = key.store == kProgramSecretsStore;
        GPtr<gchar> label(
            g_strdup_printf(programItem ? "Verbastra (%s)" : "Verbastra API key (%s)", key.provider.c_str()));
        const gboolean stored =
            secret_password_store_sync(apiKeySchema(), SECRET_COLLECTION_DEFAULT, label.get(), secret.c_str(), nullptr,
                                       &raw, "store", key.store.c_str(), "provider", key.provider.c_str(), nullptr);
        GErrorPtr error(raw);
        if (!stored || error) return fail(describe("could not store the API key in the keyring", error.get()));
        return ok();
    }

    Result<std::optional<std::string>> lookup(const SecretKey& key) override {
        GError* raw = nullptr;
        PasswordPtr password(secret_password_lookup_sync(apiKeySchema(), nullptr, &raw, "store", key.store.c_str(),
                                                         "provider", key.provider.c_str(), nullptr));
        GErrorPtr error(raw);
        if (error) return fail(describe("could not read the API key from the keyring", error.get()));
        if (!password) return std::optional<std::string>{};
        return std::optional<std::string>{std::string(password.get())};
    }

    Status remove(const SecretKey& key) override {
        GError* raw = nullptr;
        secret_password_clear_sync(apiKeySchema(), nullptr, &raw, "store", key.store.c_str(), "provider",
                                   key.provider.c_str(), nullptr);
        GErrorPtr error(raw);
        if (error) return fail(describe("could not remove the API key from the keyring", error.get()));
        return ok();
    }
};

}  // namespace

std::unique_ptr<SecretStore> makeSystemSecretStore() { return std::make_unique<LibsecretSecretStore>(); }

}  // namespace verbastra
