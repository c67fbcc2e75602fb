#include "features/store/key_vault.h"

#include <glib.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <set>

#include "common/glib_ptr.h"

namespace verbastra::store {
namespace {

constexpr const char* kSettingsKey = "settings";
constexpr const char* kApiKeysMember = "apiKeys";
constexpr const char* kLegacyMember = "apiKey";
constexpr const char* kProtectedMember = "protected";
constexpr const char* kSecretServiceKind = "secret-service";
constexpr const char* kStoreMember = "store";
// The slot a legacy key belongs to when the file names no provider (the default provider).
constexpr const char* kDefaultProvider = "builtin";

bool isNonEmptyString(const Json& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

bool isSecretServiceReference(const Json& value) {
    return isKeyReference(value) && value.at(kProtectedMember) == kSecretServiceKind && value.contains(kStoreMember) &&
           isNonEmptyString(value.at(kStoreMember));
}

std::string newStoreId() {
    GPtr<gchar> id(g_uuid_string_random());
    return id.get();
}

Json makeReference(const std::string& storeId) {
    return Json{{kProtectedMember, kSecretServiceKind}, {kStoreMember, storeId}};
}

// Folds a legacy single key into the slot of the named provider so it is protected with the
// others; the legacy member itself is always dropped.
void foldLegacyKey(Json& settings) {
    if (!settings.contains(kLegacyMember)) return;
    Json legacy = std::move(settings.at(kLegacyMember));
    settings.erase(kLegacyMember);
    if (!isNonEmptyString(legacy)) return;

    std::string slot = kDefaultProvider;
    if (settings.contains("provider") && isNonEmptyString(settings.at("provider"))) {
        slot = settings.at("provider").get<std::string>();
    }
    if (!settings.contains(kApiKeysMember) || !settings.at(kApiKeysMember).is_object()) {
        Json slots = Json::object();
        for (std::string_view name : kProviderSlots) slots[std::string(name)] = nullptr;
        settings[kApiKeysMember] = std::move(slots);
    }
    Json& current = settings.at(kApiKeysMember)[slot];
    if (!isNonEmptyString(current)) current = std::move(legacy);
}

}  // namespace

// Once per facility: the user needs to know keys are not being kept, but not on every auto-save.
void KeyVault::warnKeyringUnavailable(const std::string& reason) {
    if (warned_) return;
    warned_ = true;
    std::fprintf(stderr,
                 "verbastra: warning: the keyring cannot be reached (%s); new API keys are kept for this session "
                 "only and are not written to the settings file, keys already in it stay as they are\n",
                 reason.c_str());
}

bool isKeyReference(const Json& value) {
    return value.is_object() && value.contains(kProtectedMember) && value.at(kProtectedMember).is_string();
}

Json KeyVault::reveal(const Json& fileData, VaultState& state) {
    state = VaultState{};
    Json out = fileData;
    if (!out.contains(kSettingsKey) || !out.at(kSettingsKey).is_object()) return out;
    Json& settings = out.at(kSettingsKey);
    if (settings.contains(kLegacyMember) && isNonEmptyString(settings.at(kLegacyMember))) {
        state.legacyInFile = settings.at(kLegacyMember).get<std::string>();
    }
    if (!settings.contains(kApiKeysMember) || !settings.at(kApiKeysMember).is_object()) return out;

    for (auto& [slot, value] : settings.at(kApiKeysMember).items()) {
        if (isNonEmptyString(value)) state.plainInFile[slot] = value.get<std::string>();
        if (!isKeyReference(value)) continue;  // plain (older file) or empty: the page reads it as it is
        if (!isSecretServiceReference(value)) {
            // A form this build cannot read (written elsewhere): keep it, show no key.
            state.unresolved[slot] = value;
            value = nullptr;
            continue;
        }
        const std::string storeId = value.at(kStoreMember).get<std::string>();
        if (state.storeId.empty()) state.storeId = storeId;
        auto found = secrets_.lookup(SecretKey{storeId, slot});
        if (!found) {
            warnKeyringUnavailable(found.error());
            state.unresolved[slot] = value;
            value = nullptr;
        } else if (!found.value()) {
            value = nullptr;  // the user removed the item from the keyring
        } else {
            state.inKeyring[slot] = VaultState::Protected{*found.value(), value};
            value = *found.value();
        }
    }
    return out;
}

Json KeyVault::protect(const Json& pageData, VaultState& state) {
    Json out = pageData;
    if (!out.contains(kSettingsKey) || !out.at(kSettingsKey).is_object()) return out;
    Json& settings = out.at(kSettingsKey);
    foldLegacyKey(settings);
    if (!settings.contains(kApiKeysMember) || !settings.at(kApiKeysMember).is_object()) return out;
    Json& apiKeys = settings.at(kApiKeysMember);

    std::set<std::string> seen;
    state.sessionOnly.clear();
    for (auto& [slot, value] : apiKeys.items()) {
        seen.insert(slot);
        const auto known = state.inKeyring.find(slot);
        const auto unread = state.unresolved.find(slot);

        if (isNonEmptyString(value)) {
            const std::string& secret = value.get_ref<const std::string&>();
            if (known != state.inKeyring.end() && known->second.secret == secret) {
                value = known->second.reference;
                continue;
            }
            if (state.storeId.empty()) state.storeId = newStoreId();
            const Status stored = secrets_.store(SecretKey{state.storeId, slot}, secret);
            if (stored) {
                Json reference = makeReference(state.storeId);
                state.inKeyring[slot] = VaultState::Protected{secret, reference};
                if (unread != state.unresolved.end()) state.unresolved.erase(unread);
                state.plainInFile.erase(slot);
                if (state.legacyInFile == secret) state.legacyInFile.reset();
                value = std::move(reference);
                continue;
            }
            warnKeyringUnavailable(stored.error());
            if (state.legacyInFile == secret) {
                // The file's legacy key, which the page moved into its slot: it stays in the file, in
                // the slot where the page reads it (the page reads the legacy member only when the
                // file has no slots).
                state.plainInFile[slot] = secret;
                continue;
            }
            // The key lives in the page for this session; the file keeps what it held for the slot.
            const auto plain = state.plainInFile.find(slot);
            if (plain == state.plainInFile.end() || plain->second != secret) state.sessionOnly.insert(slot);
            if (plain != state.plainInFile.end()) {
                value = plain->second;
            } else if (unread != state.unresolved.end()) {
                value = unread->second;
            } else if (known != state.inKeyring.end()) {
                value = known->second.reference;
            } else {
                value = nullptr;
            }
            continue;
        }

        state.plainInFile.erase(slot);        // the page emptied or replaced it: the next save drops it
        if (isKeyReference(value)) continue;  // already in protected form
        if (unread != state.unresolved.end()) {
            // Never read this session, so the page could not have meant to clear it: keep it.
            value = unread->second;
            continue;
        }
        if (known != state.inKeyring.end()) {
            const std::string storeId = known->second.reference.at(kStoreMember).get<std::string>();
            const Status removed = secrets_.remove(SecretKey{storeId, slot});
            if (removed) {
                state.inKeyring.erase(known);
            } else {
                warnKeyringUnavailable(removed.error());
            }
        }
    }

    state.legacyInFile.reset();  // protected now, kept in its slot, or let go by the page

    // A slot the page does not send at all is one it does not know (a newer build's provider, or a
    // file written elsewhere): the page cannot have meant to clear it, so the file keeps it and its
    // keyring item stays. A plain key there is protected like any other when the keyring takes it.
    for (const auto& [slot, reference] : state.unresolved) {
        if (!seen.count(slot)) apiKeys[slot] = reference;
    }
    for (const auto& [slot, known] : state.inKeyring) {
        if (!seen.count(slot)) apiKeys[slot] = known.reference;
    }
    for (auto it = state.plainInFile.begin(); it != state.plainInFile.end();) {
        const std::string& slot = it->first;
        if (seen.count(slot) || state.unresolved.count(slot) || state.inKeyring.count(slot)) {
            it = seen.count(slot) ? std::next(it) : state.plainInFile.erase(it);
            continue;
        }
        if (state.storeId.empty()) state.storeId = newStoreId();
        const Status stored = secrets_.store(SecretKey{state.storeId, slot}, it->second);
        if (!stored) {
            warnKeyringUnavailable(stored.error());
            apiKeys[slot] = it->second;  // as the file had it: never lost while the keyring is away
            ++it;
            continue;
        }
        Json reference = makeReference(state.storeId);
        state.inKeyring[slot] = VaultState::Protected{it->second, reference};
        apiKeys[slot] = std::move(reference);
        it = state.plainInFile.erase(it);
    }
    return out;
}

}  // namespace verbastra::store
