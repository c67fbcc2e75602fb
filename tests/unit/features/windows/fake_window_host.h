/*
 * Stands in for real windows in tests. Operations that would change a window write a line to
 * calls, and creation also stores the spec under its label, which is where exists looks.
 */
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "features/windows/window_host.h"

namespace verbastra::testing {

// Records window operations; any operation can be told to fail.
class FakeWindowHost : public WindowHost {
public:
    std::vector<std::string> calls;
    std::map<std::string, WindowSpec> created;
    std::set<std::string> failing;  // operation names ("show", "focus", "move", ...) that fail

    bool exists(const std::string& label) const override { return created.count(label) > 0; }
    Status create(const WindowSpec& spec) override {
        calls.push_back("create " + spec.label);
        // The attempt is already logged, but nothing is stored, so a failed creation does not make
        // exists true.
        if (failing.count("create")) return fail("cannot create " + spec.label);
        created[spec.label] = spec;
        return ok();
    }
    Status show(const std::string& label) override { return step("show", label); }
    Status hide(const std::string& label) override { return step("hide", label); }
    Status focus(const std::string& label) override { return step("focus", label); }
    Status unminimize(const std::string& label) override { return step("unminimize", label); }
    Status moveTo(const std::string& label, int x, int y) override {
        return step("move", label + " " + std::to_string(x) + "," + std::to_string(y));
    }
    Status setAlwaysOnTop(const std::string& label, bool onTop) override {
        return step("above", label + (onTop ? " on" : " off"));
    }

private:
    // Logs before it looks at failing, so failed attempts show up in calls too. The op is also the
    // key in failing: moving loading to 100,-20 logs "move loading 100,-20" and fails under
    // "move".
    Status step(const std::string& op, const std::string& what) {
        calls.push_back(op + " " + what);
        if (failing.count(op)) return fail(op + " failed");
        return ok();
    }
};

}  // namespace verbastra::testing
