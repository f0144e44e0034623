# The panel's end-to-end rates: a pseudo-terminal flood into the painting
# Receive window beside the raw read rate of the same kind of pair, the paints
# per second during the flood, and a file fed through the transmit pump.
add_executable(bench_panel ${CMAKE_CURRENT_LIST_DIR}/panel/PanelBench.cpp)
target_link_libraries(bench_panel PRIVATE bp_panel bp_frames Qt6::Widgets bytepane_test_support)
# How soon a lost pseudo-terminal is reopened and showing bytes again.
add_executable(bench_reopen ${CMAKE_CURRENT_LIST_DIR}/panel/ReopenBench.cpp)
target_link_libraries(bench_reopen PRIVATE bp_panel Qt6::Widgets bytepane_test_support)
