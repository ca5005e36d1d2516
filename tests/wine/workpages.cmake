# The expansion page's byte source and sink, the placement and the Progress page,
# under Wine. Each case starts SetupState with the driver's start-up (FillSetupState).
# The file layer fails on purpose where a case arms it (faults/file_faults.h).
add_executable(qk_workpages_tests wine/workpages_test.cpp wine/box_answerer.cpp)
target_link_libraries(qk_workpages_tests PRIVATE
    qk_file_faults qk_setup_driver qk_product_settings_1 qk_resources gtest_main)
qk_add_wine_gtest(qk_workpages_tests)
