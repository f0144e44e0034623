# Copy of a Receive window's selection: the time of the largest copy one
# Ctrl+C takes, each step beside a plain copy of the same bytes.
add_executable(bench_copy ${CMAKE_CURRENT_LIST_DIR}/copy/CopyBench.cpp)
target_link_libraries(bench_copy PRIVATE bp_terminal)
