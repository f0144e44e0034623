# Capture throughput into a file beside a plain write loop of the same data.
add_executable(bench_capture ${CMAKE_CURRENT_LIST_DIR}/capture/CaptureBench.cpp)
target_link_libraries(bench_capture PRIVATE bp_capture bytepane_test_support)
