// The far end of a receive benchmark: a thread that writes Total bytes to a
// pseudo-terminal's master side in large blocks, as fast as it goes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <unistd.h>
#include <vector>

inline std::thread StartWriter(int Master, size_t Total) {
    return std::thread([Master, Total] {
        std::vector<char> Block(65536);
        for (size_t I = 0; I < Block.size(); ++I) Block[I] = static_cast<char>(I * 31);
        size_t Done = 0;
        while (Done < Total) {
            ssize_t N = write(Master, Block.data(), std::min(Block.size(), Total - Done));
            if (N <= 0) break;
            Done += static_cast<size_t>(N);
        }
    });
}
