# Find in a terminal window's ring beside memmem over the same bytes.
add_executable(bench_find ${CMAKE_CURRENT_LIST_DIR}/find/FindBench.cpp)
target_link_libraries(bench_find PRIVATE bp_terminal)
