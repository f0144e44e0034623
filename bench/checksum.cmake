# Checksums: each table-driven CRC beside the same CRC bit by bit, and the
# sums beside a plain loop, over the same bytes in the same run.
add_executable(bench_checksum ${CMAKE_CURRENT_LIST_DIR}/checksum/ChecksumBench.cpp)
target_link_libraries(bench_checksum PRIVATE bp_bytes)
