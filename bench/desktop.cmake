# Desktop benchmark: a bare window that shows a stream's frames and nothing
# else, the reference rates.py sets Bytepane's cost against.
add_executable(bench_frame_floor ${CMAKE_CURRENT_LIST_DIR}/desktop/FrameFloor.cpp)
target_link_libraries(bench_frame_floor PRIVATE bp_terminal Qt6::Widgets)
