// A temporary port folder (XDG_CONFIG_HOME) and pseudo-terminal pairs linked
// into it as comN, so the component opens a real terminal by port number.
#pragma once

#include <cstdint>
#include <string>

namespace bp::test {

// Points XDG_CONFIG_HOME at a fresh folder with an empty port folder for its
// lifetime; restores the variable and removes the folder after.
class TConfigDir {
public:
    TConfigDir();
    ~TConfigDir();
    std::string Ports() const { return FDir + "/bytepane/ports"; }
    // Links comN in the port folder to Target.
    void Link(unsigned Port, const std::string& Target) const;

private:
    std::string FDir;
    std::string FOld;
    bool FHadOld = false;
};

// A pseudo-terminal pair; the component opens the terminal side through a
// comN link, the test plays the far end on the master side.
class TPty {
public:
    TPty();
    ~TPty();
    int Master = -1;
    int Slave = -1; // kept open so settings can be read back
    std::string SlavePath;
    void CloseMaster();
    // Reads exactly Count bytes from the master (blocking, 10 s at most).
    std::string ReadMaster(size_t Count);
    void WriteMaster(const std::string& Bytes);
};

// The terminal settings of Fd, as the test reads them back.
struct TTermSettings {
    uint32_t Speed;
    uint32_t SpeedCode; // the CBAUD code that programs reading old-style settings see
    bool TwoStopBits, RtsCts, XonOut, XoffIn, Raw;
    uint8_t StartChar, StopChar;
    unsigned LocalFlags;
};
TTermSettings ReadSettings(int Fd);

// CPU time of the whole process, in seconds.
double ProcessCpuSeconds();
// The share of one processor the process uses while the caller sleeps for
// Ms milliseconds: what the other threads (the watcher) burn meanwhile.
double CpuShareWhileSleeping(int Ms);
// Open file descriptors of the process.
int OpenFdCount();

} // namespace bp::test
