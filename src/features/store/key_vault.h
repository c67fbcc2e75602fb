#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/secret_store.h"

namespace verbastra::store {

// In the settings file, every API key in settings.apiKeys is replaced by a reference to a
// keyring item:
//
//     "apiKeys": { "openai": { "protected": "secret-service", "store": "<id>" }, "groq": null, ... }
//
// The item is found by the attributes store=<id> (a random id per settings file, so two data
// folders never share keys) and provider=<slot>. An object with a "protected" member is a
// reference; a string is a plain key from an older file, read as it is and protected at the next
// save. The legacy single "apiKey" member is read likewise and never written back.

// The providers the page keeps a key for, each a member of settings.apiKeys. The page's provider
// catalogue names the same ones, in the same order.
inline constexpr std::array<std::string_view, 6> kProviderSlots = {"builtin", "openai", "openrouter",
                                                                   "groq",    "gemini", "custom"};

// What the vault knows about one store's keys between its load and its saves.
// Thread rule: touched only on the store's worker thread.
struct VaultState {
    struct Protected {
        std::string secret;  // the key as the page sees it
        Json reference;      // its reference in the file
    };
    std::string storeId;                         // id of this file's keyring items; empty until known
    std::map<std::string, Protected> inKeyring;  // slot -> key known to be in the keyring
    std::map<std::string, Json> unresolved;      // slot -> reference that could not be read this session
    // Keys the file holds in the clear (an older file, or one the user wrote), until the keyring
    // takes them: without a keyring they stay in the file exactly as they were.
    std::map<std::string, std::string> plainInFile;  // slot -> key
    std::optional<std::string> legacyInFile;         // the legacy single "apiKey"
    // Slots whose key, at the last protect, the page holds but no keyring took: kept for this
    // session only, never written. The page tells the user so.
    std::set<std::string> sessionOnly;
};

// Moves API keys between the page's plain view of a store and the file's protected form.
// Blocking (keyring traffic): worker thread only.
class KeyVault {
public:
    explicit KeyVault(SecretStore& secrets) : secrets_(secrets) {}

    // File form -> page form: each reference is replaced by the key it names, or by null when the
    // key cannot be read (a reference that cannot be read is remembered and kept in the file).
    // Resets `state`.
    Json reveal(const Json& fileData, VaultState& state);

    // Page form -> file form: each key is put into the keyring and a reference written in its
    // place. A key the keyring does not take stays with the page for this session and is not
    // written; the slot keeps what the file held: its earlier reference, or the plain key an older
    // file had there (the legacy member's key moves to the slot the page put it in), so a key is
    // never lost while the keyring is away and no new key is ever written in the clear. A slot
    // the page emptied has its item removed from the keyring; a slot the page does not send at all
    // (one this build does not know) is kept in the file with its keyring item.
    Json protect(const Json& pageData, VaultState& state);

private:
    void warnKeyringUnavailable(const std::string& reason);

    SecretStore& secrets_;
    bool warned_ = false;  // one warning per vault: the program has one store facility
};

// Whether a value in apiKeys is a reference rather than a plain key.
bool isKeyReference(const Json& value);

}  // namespace verbastra::store
