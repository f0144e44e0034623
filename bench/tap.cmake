# SPDX-License-Identifier: GPL-3.0-or-later
# A tapped line's order and times: two ports on two socat pairs whose far ends
# are written alternately with known gaps, read by two sessions and joined,
# beside a plain poll loop reading the same pairs.
add_executable(bench_tap ${CMAKE_CURRENT_LIST_DIR}/tap/TapBench.cpp)
target_link_libraries(bench_tap PRIVATE bp_session bytepane_test_support)
