#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace verbastra {

// Names one secret in the user's keyring: the settings store it belongs to and the provider slot.
struct SecretKey {
    std::string store;     // random id written next to the reference in the settings file
    std::string provider;  // "openai", "groq", ...
};

// The store id of the program's own secrets (the RemoteDesktop portal's restore token), beside the
// settings files' API keys, whose store ids are random UUIDs: the two never meet.
inline constexpr const char* kProgramSecretsStore = "verbastra-program";

// The operating system's per-user secret storage (the Secret Service on Linux).
//
// Thread rule: every call may block on inter-process traffic (and, with a locked keyring, on the
// user), so callers run them on a worker thread, never on the GTK main thread. Implementations are
// safe to call from any one thread at a time. Secrets never appear in an error text.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Creates or replaces the secret.
    virtual Status store(const SecretKey& key, const std::string& secret) = 0;
    // The secret, nothing when the keyring holds none under this key, or an error when the keyring
    // cannot be reached.
    virtual Result<std::optional<std::string>> lookup(const SecretKey& key) = 0;
    // Removes the secret; removing one that does not exist is no error.
    virtual Status remove(const SecretKey& key) = 0;
};

// The Secret Service through libsecret (gnome-keyring, KeePassXC, ...).
std::unique_ptr<SecretStore> makeSystemSecretStore();

}  // namespace verbastra
