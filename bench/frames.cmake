# SPDX-License-Identifier: GPL-3.0-or-later
# Counted benchmark: the instructions the Frames window spends reading frames
# by their protocol beside cutting them by silence, run under callgrind by
# frames/framesread.py.
find_path(VALGRIND_INCLUDE_DIR valgrind/callgrind.h REQUIRED)
add_executable(bench_frames_read ${CMAKE_CURRENT_LIST_DIR}/frames/FramesReadBench.cpp)
target_include_directories(bench_frames_read PRIVATE ${VALGRIND_INCLUDE_DIR})
target_link_libraries(bench_frames_read PRIVATE bp_frames Qt6::Widgets)
