// SPDX-License-Identifier: GPL-3.0-or-later
// The Telnet codec of a remote serial port. Option negotiation follows the
// usual no/yes/want-yes states per option and side, so a request is answered
// once and an answer is never answered again: no negotiation loop. A request
// refused once is not refused again, so a server repeating it makes us hold
// nothing.
#include "platform/device/Rfc2217.h"

namespace bp::telnet {

namespace {

// A subnegotiation longer than this is no serial port control message: it is
// dropped whole instead of growing without bound.
constexpr size_t MaxSubnegotiationBytes = 64;

void AppendCommand(TBytes& Out, uint8_t Verb, uint8_t Option) { Out.insert(Out.end(), {IAC, Verb, Option}); }

} // namespace

void AppendEscaped(TBytes& Out, const uint8_t* Data, size_t Count) {
    for (size_t I = 0; I < Count; ++I) {
        Out.push_back(Data[I]);
        if (Data[I] == IAC) Out.push_back(IAC);
    }
}

void AppendComPort(TBytes& Out, uint8_t Command, const TBytes& Value) {
    Out.insert(Out.end(), {IAC, SB, TELOPT_COM_PORT, Command});
    AppendEscaped(Out, Value.data(), Value.size());
    Out.insert(Out.end(), {IAC, SE});
}

TBytes BaudValue(uint32_t Baud) {
    return {static_cast<uint8_t>(Baud >> 24), static_cast<uint8_t>(Baud >> 16), static_cast<uint8_t>(Baud >> 8),
            static_cast<uint8_t>(Baud)};
}

bool TCodec::Wanted(uint8_t Option) const {
    return Option == TELOPT_BINARY || Option == TELOPT_SGA || Option == TELOPT_COM_PORT;
}

TBytes TCodec::Start() {
    TBytes Out;
    for (uint8_t Option : {TELOPT_BINARY, TELOPT_SGA, TELOPT_COM_PORT}) {
        if (FLocal[Option] == qNo) {
            FLocal[Option] = qWant;
            FAsked[Option] = true;
            AppendCommand(Out, WILL, Option);
        }
    }
    // The server performing the control option itself means nothing to us.
    for (uint8_t Option : {TELOPT_BINARY, TELOPT_SGA}) {
        if (FRemote[Option] == qNo) {
            FRemote[Option] = qWant;
            AppendCommand(Out, DO, Option);
        }
    }
    return Out;
}

void TCodec::Negotiate(uint8_t Verb, uint8_t Option, TBytes& Reply) {
    const bool ServerSide = Verb == WILL || Verb == WONT;
    TQ& Q = ServerSide ? FRemote[Option] : FLocal[Option];
    bool* Refused = ServerSide ? FRemoteRefused : FLocalRefused;
    const bool Enable = Verb == WILL || Verb == DO;
    const uint8_t Yes = ServerSide ? DO : WILL;
    const uint8_t No = ServerSide ? DONT : WONT;
    const bool Want = Wanted(Option) && (!ServerSide || Option != TELOPT_COM_PORT);
    if (Enable) {
        if (Q == qWant) Q = qYes;
        else if (Q == qNo) {
            if (Want) {
                Q = qYes;
                AppendCommand(Reply, Yes, Option);
            } else if (!Refused[Option]) {
                // Refused once: the same request again is a loop, not a
                // question, and gets no second answer.
                Refused[Option] = true;
                AppendCommand(Reply, No, Option);
            }
        }
    } else {
        if (Q == qYes) AppendCommand(Reply, No, Option);
        Q = qNo;
    }
}

void TCodec::Receive(const uint8_t* In, size_t Count, TBytes& Data, TBytes& Reply,
                     std::vector<TComPortNotice>& Notices) {
    for (size_t I = 0; I < Count; ++I) {
        const uint8_t B = In[I];
        switch (FState) {
        case sData:
            if (B == IAC) FState = sIac;
            else Data.push_back(B);
            break;
        case sIac:
            if (B == IAC) {
                Data.push_back(IAC);
                FState = sData;
            } else if (B == WILL || B == WONT || B == DO || B == DONT) {
                FVerb = B;
                FState = sOption;
            } else if (B == SB) {
                FState = sSbOption;
            } else {
                FState = sData; // go-ahead, no-operation and the like carry nothing for us
            }
            break;
        case sOption:
            Negotiate(FVerb, B, Reply);
            FState = sData;
            break;
        case sSbOption:
            FSbOption = B;
            FSb.clear();
            FSbOverflow = false;
            FState = sSb;
            break;
        case sSb:
            if (B == IAC) {
                FState = sSbIac;
            } else if (FSb.size() < MaxSubnegotiationBytes) {
                FSb.push_back(B);
            } else {
                FSbOverflow = true;
            }
            break;
        case sSbIac:
            if (B == IAC) {
                if (FSb.size() < MaxSubnegotiationBytes) FSb.push_back(IAC);
                else FSbOverflow = true;
                FState = sSb;
            } else if (B == SE) {
                if (FSbOption == TELOPT_COM_PORT && !FSb.empty() && !FSbOverflow)
                    Notices.push_back({FSb[0], TBytes(FSb.begin() + 1, FSb.end())});
                FState = sData;
            } else {
                // A command inside an unfinished subnegotiation: the server
                // broke it off; drop it and take the command as such.
                FState = sIac;
                --I;
            }
            break;
        }
    }
}

} // namespace bp::telnet
