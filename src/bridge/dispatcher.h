#pragma once

#include <map>
#include <memory>
#include <string>

#include "bridge/command_registry.h"
#include "bridge/facility.h"
#include "bridge/permission_grant.h"
#include "common/task_pool.h"

namespace verbastra {

// Routes one invocation from a page: an application command to the task pool, a facility
// operation ("plugin:NAME|OP") through the permission grant to its facility. Every invocation
// gets exactly one reply, delivered on the main thread.
class Dispatcher {
public:
    Dispatcher(const CommandRegistry& commands, PermissionGrant grant, TaskPool& pool);

    void addFacility(std::unique_ptr<Facility> facility);

    // Main thread. `message` is the page's JSON text {"cmd": NAME, "args": {...}}.
    void dispatch(const std::string& message, const Caller& caller, Reply reply);

private:
    void dispatchCommand(const std::string& name, const Json& args, Reply reply);
    void dispatchFacility(const std::string& name, const Json& args, const Caller& caller, Reply reply);

    const CommandRegistry& commands_;
    PermissionGrant grant_;
    TaskPool& pool_;
    std::map<std::string, std::unique_ptr<Facility>, std::less<>> facilities_;
};

}  // namespace verbastra
