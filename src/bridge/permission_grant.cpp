/*
 * Turns the grant's JSON into sets of operations by facility and answers whether one is listed; a
 * single malformed entry rejects the whole grant.
 */
#include "bridge/permission_grant.h"

#include "common/json.h"

namespace verbastra {

Result<PermissionGrant> PermissionGrant::parse(const std::string& text) {
    // With exceptions off, bad JSON comes back as a discarded value, tested next.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.contains("permissions") || !json["permissions"].is_object()) {
        return fail("the permission grant is not valid JSON with a \"permissions\" object");
    }
    PermissionGrant grant;
    for (const auto& [facility, ops] : json["permissions"].items()) {
        if (!ops.is_array()) return fail("the permission grant lists no operations for " + facility);
        for (const Json& op : ops) {
            if (!op.is_string()) return fail("the permission grant has a non-text operation for " + facility);
            // Duplicates collapse in the set, and an empty list leaves its facility without an
            // entry.
            grant.allowed_[facility].insert(op.get<std::string>());
        }
    }
    return grant;
}

bool PermissionGrant::allows(const std::string& facility, const std::string& op) const {
    auto it = allowed_.find(facility);
    // Both names must match exactly; an unknown facility is refused.
    return it != allowed_.end() && it->second.count(op) > 0;
}

}  // namespace verbastra
