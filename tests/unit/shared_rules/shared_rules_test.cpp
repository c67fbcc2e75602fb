// The rules the front end applies too, checked against the table both sides' tests read.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "features/shortcuts/accelerator.h"
#include "features/store/key_vault.h"

namespace verbastra {
namespace {

Json sharedRules() {
    std::ifstream file(VERBASTRA_SHARED_RULES);
    EXPECT_TRUE(file.good()) << VERBASTRA_SHARED_RULES;
    return Json::parse(file);
}

TEST(SharedRules, TheKeySlotsAreTheProvidersOfThePage) {
    std::vector<std::string> slots(store::kProviderSlots.begin(), store::kProviderSlots.end());
    EXPECT_EQ(slots, sharedRules()["providerSlots"].get<std::vector<std::string>>());
}

TEST(SharedRules, TheFacilityRefusesTheShortcutsThePageRefuses) {
    const Json rules = sharedRules();  // named: a loop over a member of a temporary reads freed memory
    for (const Json& c : rules["shortcuts"]) {
        const std::string accelerator = c["accelerator"].get<std::string>();
        SCOPED_TRACE(accelerator);
        auto combo = parseAccelerator(accelerator);
        ASSERT_TRUE(combo.ok()) << combo.error();
        Status allowed = checkUserShortcut(combo.value());
        if (c["refusal"].is_null()) {
            EXPECT_TRUE(allowed.ok()) << allowed.error();
        } else {
            ASSERT_FALSE(allowed.ok());
            EXPECT_EQ(allowed.error(), c["refusal"].get<std::string>());
        }
    }
}

}  // namespace
}  // namespace verbastra
