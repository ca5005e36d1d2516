# The code's layout as .clang-format describes it, over every C++ file git tracks, and
# the check itself against a file laid out otherwise.
find_program(QK_CLANG_FORMAT NAMES clang-format-14 clang-format REQUIRED)
add_test(NAME format.clang_format
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_format.sh ${QK_CLANG_FORMAT} ${CMAKE_SOURCE_DIR})
add_test(NAME format.misplaced_brace
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_format.sh --self-test ${QK_CLANG_FORMAT} ${CMAKE_SOURCE_DIR})
