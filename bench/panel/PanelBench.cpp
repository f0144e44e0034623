// End-to-end rates of the panel, each beside the raw device rate of the same
// kind of pseudo-terminal pair measured in the same run:
//  - receive: bytes per second from a pty master into the Receive window while
//    it paints, against a plain read loop on a pty slave;
//  - paints per second of the Receive window during that flood, against the
//    screen's frame rate;
//  - transmit: a file fed through the Transmit window and the pump to the far
//    end, against a plain write loop on a pty slave.
// Run: build-panel/bench/bench_panel [megabytes [ring bytes]]  (QT_QPA_PLATFORM=offscreen)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>

#include "Application.h"
#include "ComWindow.h"
#include "MainForm.h"

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point From) {
    return std::chrono::duration<double>(TClock::now() - From).count();
}

struct TPair {
    int Master = -1, Slave = -1;
    std::string Name;
    TPair() {
        char Buf[128] = {};
        termios Raw{};
        cfmakeraw(&Raw);
        if (openpty(&Master, &Slave, Buf, &Raw, nullptr) != 0) {
            std::perror("openpty");
            std::exit(1);
        }
        Name = Buf;
    }
    ~TPair() {
        if (Master >= 0) close(Master);
        if (Slave >= 0) close(Slave);
    }
};

// Writes Total bytes to Fd as fast as it takes them.
void WriteAll(int Fd, size_t Total) {
    std::vector<char> Chunk(16384);
    for (size_t I = 0; I < Chunk.size(); ++I) Chunk[I] = static_cast<char>(I * 31 + 7);
    size_t Done = 0;
    while (Done < Total) {
        ssize_t N = write(Fd, Chunk.data(), std::min(Chunk.size(), Total - Done));
        if (N > 0) Done += static_cast<size_t>(N);
        else if (N < 0 && errno != EINTR && errno != EAGAIN) break;
    }
}

// Reads until Total bytes have come from Fd.
void ReadAll(int Fd, size_t Total) {
    std::vector<char> Buf(16384);
    size_t Done = 0;
    while (Done < Total) {
        pollfd P{Fd, POLLIN, 0};
        if (poll(&P, 1, 5000) <= 0) break;
        ssize_t N = read(Fd, Buf.data(), Buf.size());
        if (N > 0) Done += static_cast<size_t>(N);
        else if (N < 0 && errno != EINTR && errno != EAGAIN) break;
    }
}

double RawReadRate(size_t Total) {
    TPair P;
    auto Start = TClock::now();
    std::thread Writer(WriteAll, P.Master, Total);
    ReadAll(P.Slave, Total);
    double T = Seconds(Start);
    Writer.join();
    return Total / T;
}

double RawWriteRate(size_t Total) {
    TPair P;
    auto Start = TClock::now();
    std::thread Reader(ReadAll, P.Master, Total);
    WriteAll(P.Slave, Total);
    Reader.join();
    return Total / Seconds(Start);
}

void Link(const std::string& Folder, const std::string& Target) {
    std::filesystem::create_directories(Folder);
    std::error_code Ignored;
    std::filesystem::remove(Folder + "/com5", Ignored);
    std::filesystem::create_symlink(Target, Folder + "/com5");
}

} // namespace

int main(int argc, char** argv) {
    const size_t Megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    const size_t Total = Megabytes * 1024 * 1024;
    const int32_t RingBytes = argc > 2 ? std::atoi(argv[2]) : 65536;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir Config;
    setenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit().constData(), 1);
    const std::string Ports = Config.path().toStdString() + "/bytepane/ports";
    bp::TApplication App(argc, argv);
    App.SetTitle("Bytepane");
    double FrameRate = QGuiApplication::primaryScreen()->refreshRate();

    // Receive: a flood from the far end into the painting Receive window.
    double RawRx = RawReadRate(Total);
    double PanelRx = 0, PaintsPerSecond = 0;
    {
        TPair P;
        Link(Ports, P.Name);
        bp::TMainForm Form;
        Form.show();
        Form.ReceiveWindow()->SetBufSize(RingBytes);
        Form.PortNumber->setText("5");
        Form.BaudRate->setText("115200");
        Form.OpenButtonClick();
        if (!Form.Com()->Connected()) {
            std::fprintf(stderr, "could not open the pseudo-terminal\n");
            return 1;
        }
        uint64_t PaintsBefore = Form.ReceiveWindow()->FormPaintCount();
        auto Start = TClock::now();
        std::atomic<bool> Written{false};
        std::thread Writer([&] {
            WriteAll(P.Master, Total);
            Written = true;
        });
        // The writer is done once the panel has taken all but what the pty
        // itself buffers; the ring then holds the newest bytes.
        while (!Written && Seconds(Start) < 300) QApplication::processEvents(QEventLoop::AllEvents, 5);
        double T = Seconds(Start);
        Writer.join();
        PanelRx = Total / T;
        PaintsPerSecond = (Form.ReceiveWindow()->FormPaintCount() - PaintsBefore) / T;
        Form.OpenButtonClick();
    }

    // Transmit: a file fed through the pump to the far end.
    const size_t FeedBytes = std::min<size_t>(Total, 4 * 1024 * 1024);
    double RawTx = RawWriteRate(FeedBytes);
    double PanelTx = 0;
    {
        QString File = Config.filePath("feed.bin");
        {
            FILE* F = std::fopen(File.toLocal8Bit().constData(), "wb");
            std::vector<char> Data(FeedBytes, 'U');
            std::fwrite(Data.data(), 1, Data.size(), F);
            std::fclose(F);
        }
        TPair P;
        Link(Ports, P.Name);
        bp::TMainForm Form;
        Form.show();
        Form.TransmitWindow()->SetBufSize(64 * 1024);
        Form.PortNumber->setText("5");
        Form.BaudRate->setText("115200");
        Form.OpenButtonClick();
        std::atomic<bool> Done{false};
        auto Start = TClock::now();
        std::thread Reader([&] {
            ReadAll(P.Master, FeedBytes);
            Done = true;
        });
        Form.TransmitWindow()->LoadFile(File);
        while (!Done && Seconds(Start) < 300) QApplication::processEvents(QEventLoop::AllEvents, 5);
        PanelTx = FeedBytes / Seconds(Start);
        Reader.join();
        Form.OpenButtonClick();
    }

    std::printf("receive  %8.2f MB/s into the painting Receive window, raw pty read %8.2f MB/s: %.2f of raw\n",
                PanelRx / 1e6, RawRx / 1e6, PanelRx / RawRx);
    std::printf("paints   %8.1f per second during the flood, screen %.0f frames per second\n", PaintsPerSecond,
                FrameRate);
    std::printf("transmit %8.3f MB/s of a fed file through the pump, raw pty write %8.2f MB/s: %.4f of raw\n",
                PanelTx / 1e6, RawTx / 1e6, PanelTx / RawTx);
    return 0;
}
