// SPDX-License-Identifier: GPL-3.0-or-later
// Answers on a real line: a far end on a pseudo-terminal writes requests and
// reads what the port's answerer sends back.
#include "session/Answerer.h"

#include "bytes/Hex.h"
#include "tests/session/SessionFixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

namespace bp::test {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<TAnswerBook> Book(std::initializer_list<const char*> Lines) {
    std::vector<TAnswerRule> Rules;
    for (const char* Line : Lines) {
        const std::string S(Line);
        const TParsedRule R = ParseAnswerRule(std::u32string(S.begin(), S.end()));
        EXPECT_TRUE(R.Fault.Ok) << Line << ": " << R.Fault.Error;
        Rules.push_back(R.Rule);
    }
    return std::make_shared<TAnswerBook>(Rules);
}

// What the far end reads within Wait, up to Want bytes.
Bytes ReadFar(int Fd, size_t Want, std::chrono::milliseconds Wait) {
    Bytes Got;
    const auto Limit = std::chrono::steady_clock::now() + Wait;
    while (Got.size() < Want) {
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Limit - std::chrono::steady_clock::now());
        if (Left.count() <= 0) break;
        pollfd P{Fd, POLLIN, 0};
        if (::poll(&P, 1, static_cast<int>(Left.count())) != 1) break;
        uint8_t Buf[256];
        const ssize_t N = ::read(Fd, Buf, sizeof Buf);
        if (N <= 0) break;
        Got.insert(Got.end(), Buf, Buf + N);
    }
    return Got;
}

void WriteFar(int Fd, const Bytes& B) { ASSERT_EQ(::write(Fd, B.data(), B.size()), static_cast<ssize_t>(B.size())); }

class AnswererTest : public ::testing::Test {
protected:
    TPortFolder Folder;
};

TEST_F(AnswererTest, AFarEndsRequestGetsItsAnswerWhetherItCameWholeOrInPieces) {
    TLine Line(4);
    TAnswerer Answers(Line.Session);
    Line.Session.AddSink(&Answers);
    Answers.SetBook(Book({"when 01 03 ?? ?? ?? ?? ?? ?? send 01 03 04 00 2A $4 $3 {CRC-16/MODBUS}",
                          "after 60 ms when \"PING\\r\\n\" send \"PONG\\r\\n\""}));
    Line.Session.Open();

    // Whole, then in two pieces 5 ms apart.
    const Bytes Request = {0x01, 0x03, 0x00, 0x01, 0x00, 0x02, 0x95, 0xCB};
    WriteFar(Line.Pty.Master, Request);
    EXPECT_EQ(HexText(ReadFar(Line.Pty.Master, 9, 5s)), "01 03 04 00 2A 02 00 DA 9B");
    WriteFar(Line.Pty.Master, Bytes(Request.begin(), Request.begin() + 3));
    std::this_thread::sleep_for(5ms);
    WriteFar(Line.Pty.Master, Bytes(Request.begin() + 3, Request.end()));
    EXPECT_EQ(HexText(ReadFar(Line.Pty.Master, 9, 5s)), "01 03 04 00 2A 02 00 DA 9B");

    // A request no rule matches gets nothing; a delayed answer waits its delay.
    WriteFar(Line.Pty.Master, {0x02, 0x03, 0x00});
    EXPECT_TRUE(ReadFar(Line.Pty.Master, 1, 150ms).empty());
    const auto Sent = std::chrono::steady_clock::now();
    WriteFar(Line.Pty.Master, {'P', 'I', 'N', 'G', '\r', '\n'});
    EXPECT_EQ(Text(ReadFar(Line.Pty.Master, 6, 5s)), "PONG\r\n");
    EXPECT_GE(std::chrono::steady_clock::now() - Sent, 60ms);

    // The answers went the way every sent byte goes, and are counted.
    EXPECT_TRUE(WaitFor([&] { return Answers.State()[1].Answered == 1; }));
    EXPECT_EQ(Answers.State()[0].Answered, 2u);
    EXPECT_EQ(Line.Sink.Gone().size(), 9u + 9u + 6u);
    Line.Session.Close();
}

TEST_F(AnswererTest, AnswersWaitingWhenThePortClosesAreDropped) {
    TLine Line(5);
    TAnswerer Answers(Line.Session);
    Line.Session.AddSink(&Answers);
    Answers.SetBook(Book({"after 300 ms when 05 send 06"}));
    Line.Session.Open();
    WriteFar(Line.Pty.Master, {0x05});
    ASSERT_TRUE(WaitFor([&] { return !Line.Sink.Got().empty(); }));
    // The port closes before the answer is due, as a Close does.
    Answers.Clear();
    Line.Session.Close();
    Line.Session.Open();
    EXPECT_TRUE(ReadFar(Line.Pty.Master, 1, 600ms).empty());
    EXPECT_EQ(Answers.State()[0].Answered, 0u);
    Line.Session.Close();
}

TEST_F(AnswererTest, ARuleFiringPastItsRateIsHeldAndToldOnce) {
    TLine Line(6);
    TAnswerer Answers(Line.Session);
    Line.Session.AddSink(&Answers);
    std::atomic<int> Told{0};
    std::string Why;
    Answers.OnHeld = [&](size_t Rule, const std::string& W) {
        EXPECT_EQ(Rule, 0u);
        Why = W;
        ++Told;
    };
    Answers.SetBook(Book({"when 05 send 06"}));
    Line.Session.Open();
    WriteFar(Line.Pty.Master, Bytes(300, 0x05));
    ASSERT_TRUE(WaitFor([&] { return Line.Sink.Got().size() == 300; }));
    const Bytes Got = ReadFar(Line.Pty.Master, 100, 5s);
    EXPECT_EQ(Got, Bytes(100, 0x06));
    EXPECT_TRUE(ReadFar(Line.Pty.Master, 1, 200ms).empty());
    EXPECT_EQ(Told, 1);
    EXPECT_EQ(Why, "held: more than 100 answers a second");
    EXPECT_EQ(Answers.State()[0].Held, Why);
    Line.Session.Close();
}

// The list changed while bytes arrive: a rule that stays keeps its count and
// its answer waiting for its delay, and a request begun before the change
// completes after it. Paused, nothing answers (what waited is dropped), and
// a request begun while paused does not complete after it.
TEST_F(AnswererTest, AChangedListKeepsWhatStaysAndAPausedOneAnswersNothing) {
    TLine Line(7);
    TAnswerer Answers(Line.Session);
    Line.Session.AddSink(&Answers);
    Answers.SetBook(Book({"when 01 02 03 send 0A", "after 300 ms when 05 send 06"}));
    Line.Session.Open();
    size_t Received = 0;
    auto Far = [&](const Bytes& B) {
        WriteFar(Line.Pty.Master, B);
        Received += B.size();
        ASSERT_TRUE(WaitFor([&] { return Line.Sink.Got().size() == Received; }));
    };
    Far({0x01, 0x02, 0x03});
    EXPECT_EQ(HexText(ReadFar(Line.Pty.Master, 1, 5s)), "0A");

    Far({0x05});
    Far({0x01, 0x02});
    Answers.SetBook(Book({"when 09 send 0B", "when 01 02 03 send 0A", "after 300 ms when 05 send 06"}), {1, 2});
    Far({0x03});
    EXPECT_EQ(HexText(ReadFar(Line.Pty.Master, 2, 5s)), "0A 06");
    ASSERT_TRUE(WaitFor([&] { return Answers.State()[2].Answered == 1; }));
    EXPECT_EQ(Answers.State()[1].Answered, 2u);
    EXPECT_EQ(Answers.State()[0].Answered, 0u);

    Far({0x05});
    Answers.SetPaused(true);
    Far({0x01, 0x02, 0x03, 0x01, 0x02});
    Answers.SetPaused(false);
    Far({0x03});
    EXPECT_TRUE(ReadFar(Line.Pty.Master, 1, 500ms).empty());
    Far({0x01, 0x02, 0x03});
    EXPECT_EQ(HexText(ReadFar(Line.Pty.Master, 1, 5s)), "0A");
    Line.Session.Close();
}

} // namespace
} // namespace bp::test
