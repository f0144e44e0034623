# Receive throughput of the serial component beside a plain read loop.
add_executable(bench_serial ${CMAKE_CURRENT_LIST_DIR}/serial/ReceiveBench.cpp)
target_link_libraries(bench_serial PRIVATE bp_serial)
