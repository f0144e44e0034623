# Answers on a pseudo-terminal: the time from a far end's request to the first
# byte of its answer, beside a plain Python loop answering on the same kind of
# pair; and the receive rate with 100 rules on beside none.
add_executable(bench_answers ${CMAKE_CURRENT_LIST_DIR}/session/AnswerBench.cpp)
target_link_libraries(bench_answers PRIVATE bp_session bytepane_test_support)
