# Counted benchmark: the instructions a Receive window (and the floor) spends
# per screen frame and per byte, and the pixels it hands the window system,
# run under callgrind by counted/counted.py.
# valgrind's client requests (scripts/setup.sh installs valgrind).
find_path(VALGRIND_INCLUDE_DIR valgrind/callgrind.h REQUIRED)
add_executable(bench_counted ${CMAKE_CURRENT_LIST_DIR}/counted/CountedFrames.cpp)
target_include_directories(bench_counted PRIVATE ${VALGRIND_INCLUDE_DIR})
target_link_libraries(bench_counted PRIVATE bp_terminal bp_frames Qt6::Widgets ${CMAKE_DL_LIBS})
# The program's own clock_gettime and QBackingStore::flush stand in for the
# libraries' (the toolkit calls them through the executable).
target_link_options(bench_counted PRIVATE "LINKER:--export-dynamic-symbol=clock_gettime"
                    "LINKER:--export-dynamic-symbol=_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint")
