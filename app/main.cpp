// Program entry of Bytepane. Until the control panel exists it only reports
// what was built.
#include <cstdio>

int main() {
    std::puts("Bytepane: built the platform, serial, terminal and panel libraries");
    return 0;
}
