# The tools on a terminal (a pseudo-terminal the test makes): Ctrl+C typed during
# a pack.
add_test(NAME terminal.interrupt COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/interrupt_test.py $<TARGET_FILE:qkpack>)
