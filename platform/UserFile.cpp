// SPDX-License-Identifier: GPL-3.0-or-later
// A user's file opened without waiting, and what it is.
#include "platform/UserFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace bp {

namespace {

TFileKind KindOf(const struct stat& St) {
    if (S_ISREG(St.st_mode)) return fkRegular;
    if (S_ISDIR(St.st_mode)) return fkDirectory;
    if (S_ISFIFO(St.st_mode)) return fkFifo;
    return fkOther;
}

} // namespace

TFileKind FileKindAt(const std::string& Path, struct stat* St) {
    struct stat Seen {};
    if (::stat(Path.c_str(), &Seen) != 0) return fkNone;
    if (St) *St = Seen;
    return KindOf(Seen);
}

std::string ReasonText(int Error) {
    char Buffer[256];
    return strerror_r(Error, Buffer, sizeof Buffer);
}

TUserFile::TUserFile(const std::string& Path, int Flags, mode_t Mode) {
    FFd = ::open(Path.c_str(), Flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, Mode);
    if (FFd < 0) {
        FError = errno;
        return;
    }
    if (::fstat(FFd, &FStatus) != 0) {
        FError = errno;
        Close();
        return;
    }
    FKind = KindOf(FStatus);
    if (FKind == fkDirectory) {
        FError = EISDIR;
        FKind = fkNone;
        Close();
    }
}

TUserFile::~TUserFile() { Close(); }

TUserFile::TUserFile(TUserFile&& Other) noexcept
    : FFd(std::exchange(Other.FFd, -1)), FError(Other.FError), FKind(Other.FKind), FStatus(Other.FStatus) {}

TUserFile& TUserFile::operator=(TUserFile&& Other) noexcept {
    if (this != &Other) {
        Close();
        FFd = std::exchange(Other.FFd, -1);
        FError = Other.FError;
        FKind = Other.FKind;
        FStatus = Other.FStatus;
    }
    return *this;
}

int TUserFile::Release() { return std::exchange(FFd, -1); }

void TUserFile::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

} // namespace bp
