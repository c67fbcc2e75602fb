#include "store_test_support.h"

namespace verbastra::testing_support {
namespace {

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
