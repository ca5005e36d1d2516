# The expansion page's byte source and sink, the placement and the Progress page,
# under Wine.
add_executable(qk_workpages_tests wine/workpages_test.cpp)
qk_add_setup_code(qk_workpages_tests 1)
target_link_libraries(qk_workpages_tests PRIVATE gtest_main)
gtest_discover_tests(qk_workpages_tests DISCOVERY_TIMEOUT 120)

# The plain Win32 copy that bench/workpages.sh measures the work pages against.
add_executable(workpages_copy ${CMAKE_SOURCE_DIR}/bench/workpages_copy.cpp)
