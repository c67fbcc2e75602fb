#include <atomic>
#include <future>

#include "features/store/serial_worker.h"
#include "store_test_support.h"

namespace verbastra::testing_support {
namespace {

using std::chrono::milliseconds;

TEST(SerialWorkerDrainTest, WaitsForQueuedTasksButNoLongerThanTheLimit) {
    store::SerialWorker worker;
    EXPECT_TRUE(worker.drain(milliseconds(0)));  // nothing posted: no wait at all

    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> finished{0};
    worker.post([gate, &finished] {
        gate.wait();
        ++finished;
    });
    worker.post([&finished] { ++finished; });

    // A task that never ends within the limit: the wait gives up and says so.
    EXPECT_FALSE(worker.drain(milliseconds(50)));
    EXPECT_EQ(finished.load(), 0);

    release.set_value();
    EXPECT_TRUE(worker.drain(std::chrono::seconds(10)));
    EXPECT_EQ(finished.load(), 2);  // the task queued behind the slow one ran too
}

TEST_F(StoreTest, DrainLeavesTheLastQueuedSaveOnDisk) {
    auto store = makeStoreFacility(dataDir_.string(), std::make_unique<FakeSecretStore>(keyring_));
    const std::int64_t rid = load(*store);
    // Saves whose replies nobody awaits, as when the program is told to end right after a change.
    for (int generation = 1; generation <= 5; ++generation) {
        ASSERT_TRUE(call(*store, "set", {{"rid", rid}, {"key", "settings"}, {"value", {{"gen", generation}}}}));
        store->invoke("save", {{"rid", rid}}, Caller{}, [](Result<Json>) {});
    }
    ASSERT_TRUE(store->drain(std::chrono::seconds(10)));
    EXPECT_EQ(Json::parse(readText(settingsFile()))["settings"]["gen"], 5);
}

}  // namespace
}  // namespace verbastra::testing_support
