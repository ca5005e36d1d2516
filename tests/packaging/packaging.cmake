# The tools as a system installs them: a tree of the tools alone, without
# GoogleTest, built, installed and packaged (cpack -G DEB); the manual pages and
# the bash completion against the tools' own help.
add_test(NAME packaging.tools_only
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tools_only_test.sh ${CMAKE_SOURCE_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/tools_only)
add_test(NAME packaging.man_pages
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/man_pages_test.py $<TARGET_FILE:qkpack> $<TARGET_FILE:qkunpack>
                 ${CMAKE_BINARY_DIR}/man)
add_test(NAME packaging.completion
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/completion_test.sh $<TARGET_FILE:qkpack> $<TARGET_FILE:qkunpack>
                 ${CMAKE_SOURCE_DIR}/tools/completion/tools.bash)
