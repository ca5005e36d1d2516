# First of the e2e fragments, so that qk_add_e2e_test exists for all of them.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
