// Helpers of the panel tests.
#include "tests/panel/PanelFixture.h"
#include <algorithm>
#include <fstream>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace bp::test {

std::string PatternBytes(size_t Count, uint32_t Seed) {
    std::mt19937 Random(Seed);
    std::string S(Count, '\0');
    for (char& C : S) C = static_cast<char>(Random() & 0xFF);
    return S;
}

static std::filesystem::path PortLink(unsigned Port) {
    const char* Config = std::getenv("XDG_CONFIG_HOME");
    return std::filesystem::path(Config ? Config : "/tmp") / "bytepane" / "ports" / ("com" + std::to_string(Port));
}

void LinkPort(unsigned Port, const std::string& Target) {
    std::filesystem::path Link = PortLink(Port);
    std::filesystem::create_directories(Link.parent_path());
    std::error_code Ignored;
    std::filesystem::remove(Link, Ignored);
    std::filesystem::create_symlink(Target, Link);
}

void UnlinkPort(unsigned Port) {
    std::error_code Ignored;
    std::filesystem::remove(PortLink(Port), Ignored);
}

namespace {
// Qt's painting helpers: worker threads that its raster engine starts and
// retires on its own clock, each with an event descriptor of its own.
const std::string QtPoolThreadName = "Thread (pooled)";
} // namespace

std::vector<std::string> ThreadNames() {
    std::vector<std::string> Names;
    if (DIR* D = opendir("/proc/self/task")) {
        while (dirent* E = readdir(D)) {
            if (E->d_name[0] == '.') continue;
            std::ifstream Comm(std::string("/proc/self/task/") + E->d_name + "/comm");
            std::string Name;
            std::getline(Comm, Name);
            if (Name != QtPoolThreadName) Names.push_back(Name);
        }
        closedir(D);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> Targets;
    if (DIR* D = opendir("/proc/self/fd")) {
        while (dirent* E = readdir(D)) {
            if (E->d_name[0] == '.' || std::atoi(E->d_name) == dirfd(D)) continue;
            char Target[512] = {};
            const std::string Link = std::string("/proc/self/fd/") + E->d_name;
            ssize_t N = readlink(Link.c_str(), Target, sizeof Target - 1);
            const std::string What = N > 0 ? std::string(Target, static_cast<size_t>(N)) : "?";
            if (What != "anon_inode:[eventfd]") Targets.push_back(std::string(E->d_name) + " " + What);
        }
        closedir(D);
    }
    std::sort(Targets.begin(), Targets.end());
    return Targets;
}

double ProcessCpuSeconds() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_utime.tv_sec + Usage.ru_utime.tv_usec / 1e6 + Usage.ru_stime.tv_sec +
           Usage.ru_stime.tv_usec / 1e6;
}

} // namespace bp::test
