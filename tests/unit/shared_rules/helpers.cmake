# The table these tests share with the front-end tests.
target_compile_definitions(unit_${area} PRIVATE VERBASTRA_SHARED_RULES="${PROJECT_SOURCE_DIR}/tests/fixtures/shared_rules.json")
