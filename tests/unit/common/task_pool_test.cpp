#include "common/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace verbastra {
namespace {

using std::chrono::milliseconds;

TEST(TaskPoolTest, SerialPoolDrainWaitsForQueuedTasksButNoLongerThanTheLimit) {
    TaskPool worker = TaskPool::serial();
    EXPECT_TRUE(worker.drain(milliseconds(0)));  // nothing posted: no wait at all

    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> finished{0};
    worker.run([gate, &finished] {
        gate.wait();
        ++finished;
    });
    worker.run([&finished] { ++finished; });

    // A task that never ends within the limit: the wait gives up and says so.
    EXPECT_FALSE(worker.drain(milliseconds(50)));
    EXPECT_EQ(finished.load(), 0);

    release.set_value();
    EXPECT_TRUE(worker.drain(std::chrono::seconds(10)));
    EXPECT_EQ(finished.load(), 2);  // the task queued behind the slow one ran too
}

TEST(TaskPoolTest, AWaitingTaskDoesNotHoldUpTheOthers) {
    TaskPool pool(2);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> quickDone;
    pool.run([gate] { gate.wait(); });
    pool.run([&quickDone] { quickDone.set_value(); });

    EXPECT_EQ(quickDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(pool.drain(milliseconds(0)));  // the waiting one is still under way
    release.set_value();
    EXPECT_TRUE(pool.drain(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace verbastra
