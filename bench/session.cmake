# Answers on a pseudo-terminal: the time from a far end's request to the first
# byte of its answer, beside a plain Python loop answering on the same kind of
# pair; and the receive rate with 100 rules on beside none.
add_executable(bench_answers ${CMAKE_CURRENT_LIST_DIR}/session/AnswerBench.cpp)
target_link_libraries(bench_answers PRIVATE bp_session bytepane_test_support)

# Replay on a pseudo-terminal: the error of each gap at the far end against
# the log's, median and 99th percentile.
add_executable(bench_replay ${CMAKE_CURRENT_LIST_DIR}/session/ReplayBench.cpp)
target_link_libraries(bench_replay PRIVATE bp_session bytepane_test_support)
