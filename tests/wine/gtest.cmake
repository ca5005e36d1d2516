# A GoogleTest program under Wine: each case a test of its own, each in a fresh
# process, and once more the whole program in one process with every case run three
# times (TARGET.repeat), which shows state that a case leaves behind for the next
# case or for its own next run.
function(qk_add_wine_gtest target)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120)
    add_test(NAME ${target}.repeat COMMAND ${target} --gtest_repeat=3)
endfunction()
