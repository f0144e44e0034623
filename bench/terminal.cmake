# Terminal window benchmarks: the bytes per second a window's ring takes in
# (beside a plain copy of the same bytes) and the time of one full paint.
find_package(benchmark REQUIRED)
add_executable(bench_terminal ${CMAKE_CURRENT_LIST_DIR}/terminal/TerminalBench.cpp)
target_link_libraries(bench_terminal PRIVATE bp_terminal benchmark::benchmark)
