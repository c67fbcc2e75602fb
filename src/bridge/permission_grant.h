#pragma once

#include <map>
#include <set>
#include <string>

#include "common/result.h"

namespace verbastra {

// Which facility operations ("plugin:NAME|OP") the program's pages may call.
class PermissionGrant {
public:
    static Result<PermissionGrant> parse(const std::string& json);

    bool allows(const std::string& facility, const std::string& op) const;

private:
    std::map<std::string, std::set<std::string>> allowed_;
};

}  // namespace verbastra
