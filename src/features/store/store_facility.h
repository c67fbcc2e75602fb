#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "bridge/facility.h"
#include "platform/secret_store.h"

namespace verbastra {

// "plugin:store": JSON key-value files opened by plain name ("settings.json") in the program's
// per-user data folder, with the API keys of the "settings" value kept in the system keyring.
//
// Operations and replies:
//   load {path}          -> rid (number); loading a file that is already open gives its rid again,
//                           so every page sees the same contents
//   get_store {path}     -> rid, or null when the file is not open
//   get {rid, key}       -> [value, exists]        set {rid, key, value} -> null
//   has {rid, key}       -> bool                   delete {rid, key}      -> bool (whether it existed)
//   clear {rid}, reset {rid} -> null (no defaults are registered, so both empty the store)
//   keys / values / entries / length {rid}        -> arrays of keys, values, [key, value] pairs; count
//   reload {rid}         -> null; reads the file again
//   save {rid}           -> {"sessionOnly": [slot, ...]} once the file is on disk: the API-key
//                           slots no keyring took, kept for this session only (never the keys)
//
// Thread rules: `invoke` runs on the main thread. Reads and writes of the in-memory contents answer
// at once; load, reload and save (file and keyring work) run on the facility's own worker thread
// and reply from there.
class StoreFacility : public Facility {
public:
    // Waits until every load, reload and save asked for so far has finished, at most `limit`;
    // returns whether they all did. The program calls it before it ends, so no save is lost.
    virtual bool drain(std::chrono::milliseconds limit) = 0;
};

std::unique_ptr<StoreFacility> makeStoreFacility();

// The same with an explicit data folder and secret store (tests, benchmarks).
std::unique_ptr<StoreFacility> makeStoreFacility(std::string dataDir, std::unique_ptr<SecretStore> secrets);

}  // namespace verbastra
