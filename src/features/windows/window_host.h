#pragma once

#include <string>

#include "common/result.h"
#include "features/windows/window_spec.h"

namespace verbastra {

// The program's windows by label. Main thread only: commands on the task pool reach it through
// main_thread::runAndWait.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual bool exists(const std::string& label) const = 0;
    virtual Status create(const WindowSpec& spec) = 0;
    virtual Status show(const std::string& label) = 0;
    virtual Status hide(const std::string& label) = 0;
    virtual Status focus(const std::string& label) = 0;
    virtual Status unminimize(const std::string& label) = 0;
    virtual Status moveTo(const std::string& label, int x, int y) = 0;  // physical pixels
    virtual Status setAlwaysOnTop(const std::string& label, bool onTop) = 0;
};

}  // namespace verbastra
