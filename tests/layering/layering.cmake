# The layering of docs/architecture.md over the files git tracks, and the check
# itself against faults planted in a copy of the tree held in memory.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layering.includes
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layering.py ${CMAKE_SOURCE_DIR})
add_test(NAME layering.planted_faults
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layering.py --self-test ${CMAKE_SOURCE_DIR})
