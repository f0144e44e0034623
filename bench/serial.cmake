# Receive throughput of the serial component beside a plain read loop.
add_executable(bench_serial ${CMAKE_CURRENT_LIST_DIR}/serial/ReceiveBench.cpp)
target_link_libraries(bench_serial PRIVATE bp_serial bytepane_test_support)

# Receive rate of the remote port device over rfc2217 beside a raw TCP reader of the same local ser2net.
add_executable(bench_remote ${CMAKE_CURRENT_LIST_DIR}/serial/RemoteBench.cpp)
target_link_libraries(bench_remote PRIVATE bp_platform bytepane_test_support)
