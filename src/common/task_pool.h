#pragma once

#include <functional>

struct _GThreadPool;

namespace verbastra {

// Background workers on which application commands run, so their pauses never block windows.
class TaskPool {
public:
    explicit TaskPool(int maxThreads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void run(std::function<void()> task);

private:
    ::_GThreadPool* pool_;
};

}  // namespace verbastra
