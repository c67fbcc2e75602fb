// The settings file is the user's: hand-edited, left by an older version, cut short by a full
// disk. Whatever it holds, loading and saving it must neither crash nor lose what it held.
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "features/store/store_file.h"
#include "fuzz/store_support.h"

using namespace verbastra;
using namespace verbastra::fuzzing;

namespace {

ScratchFolder* folder = nullptr;

std::string readFile(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
    std::string text(contents, length);
    g_free(contents);
    return text;
}

// An unreadable file is kept aside under another name, byte for byte.
bool keptSomewhere(const std::string& original) {
    GDir* dir = g_dir_open(folder->path().c_str(), 0, nullptr);
    bool found = false;
    while (const gchar* entry = dir ? g_dir_read_name(dir) : nullptr) {
        if (readFile(folder->path() + "/" + entry) == original) found = true;
    }
    if (dir) g_dir_close(dir);
    return found;
}

Json settingsOf(const Json& file) {
    if (!file.is_object() || !file.contains("settings")) return nullptr;
    return file.at("settings");
}

// API keys in the clear, in the file's two places for them (the slots and the legacy member).
std::vector<std::string> plainKeys(const Json& settings) {
    std::vector<std::string> keys;
    if (!settings.is_object()) return keys;
    if (settings.contains("apiKey") && settings.at("apiKey").is_string()) keys.push_back(settings.at("apiKey"));
    if (settings.contains("apiKeys") && settings.at("apiKeys").is_object()) {
        for (const auto& [slot, value] : settings.at("apiKeys").items()) {
            if (value.is_string() && !value.get_ref<const std::string&>().empty()) keys.push_back(value);
        }
    }
    return keys;
}

// The steps the store takes on its worker for a load, a save and a reload of one file, called
// directly: handing each over to a worker thread would make a run many times slower.
class FileSession {
public:
    FileSession(std::string path, bool keyringReachable)
        : path_(std::move(path)), keyring_(keyringReachable), vault_(keyring_) {}

    Json load() {
        store::removeLeftoverTempFiles(path_);
        return reload();
    }
    Json reload() {
        auto contents = store::readStoreFile(path_);
        if (!contents) std::abort();  // a scratch folder of our own always allows moving a file aside
        return vault_.reveal(contents.value(), state_);
    }
    Json save(const Json& page) {
        if (!store::writeStoreFile(path_, vault_.protect(page, state_))) std::abort();
        const Json saved = Json::parse(readFile(path_), nullptr, false);
        if (saved.is_discarded() || !saved.is_object()) std::abort();
        return saved;
    }

private:
    std::string path_;
    MemoryKeyring keyring_;
    store::KeyVault vault_;
    store::VaultState state_;
};

void loadAndSave(const std::string& original, bool keyringReachable) {
    folder->empty();
    const std::string path = folder->path() + "/settings.json";
    if (!g_file_set_contents(path.c_str(), original.data(), static_cast<gssize>(original.size()), nullptr)) {
        std::abort();
    }
    const Json before = Json::parse(original, nullptr, false);

    FileSession session(path, keyringReachable);
    const Json loaded = session.load();
    if (!keptSomewhere(original)) std::abort();
    const Json saved = session.save(loaded);

    // No key is ever written in the clear unless the user's file held it so already.
    const auto known = plainKeys(settingsOf(before));
    for (const std::string& key : plainKeys(settingsOf(saved))) {
        if (std::find(known.begin(), known.end(), key) == known.end()) std::abort();
    }
    // A key reference the program could not follow (no keyring, or one it does not know) stays.
    const Json settingsBefore = settingsOf(before);
    if (settingsBefore.is_object() && settingsBefore.contains("apiKeys") && settingsBefore["apiKeys"].is_object()) {
        const Json savedSettings = settingsOf(saved);
        for (const auto& [slot, value] : settingsBefore["apiKeys"].items()) {
            const bool unreadable =
                store::isKeyReference(value) && (!keyringReachable || value["protected"] != "secret-service");
            if (!unreadable) continue;
            if (!savedSettings.is_object() || !savedSettings.contains("apiKeys") ||
                !savedSettings["apiKeys"].is_object() || savedSettings["apiKeys"].value(slot, Json()) != value) {
                std::abort();
            }
        }
    }
    if (!keyringReachable) return;

    // With a keyring, what the page saw survives the save, and a second save changes nothing.
    const Json reloaded = session.reload();
    if (!changedBySaving(settingsOf(loaded)) && reloaded != loaded) std::abort();
    session.save(reloaded);
    if (session.reload() != reloaded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = new ScratchFolder();
    std::atexit([] { delete folder; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string original(reinterpret_cast<const char*>(data), size);
    loadAndSave(original, true);
    loadAndSave(original, false);
    return 0;
}
