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

// Opens a path without blocking and classifies the open descriptor through fstat, not the name. A
// TUserFile owns one descriptor, or -1 for none, and closes it on destruction unless Release or a
// move has taken it. ReadSmallFile uses one to load a bounded regular file and reports an errno,
// which CannotReadText turns into a message.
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
    // The GNU strerror_r returns the text, which need not lie in Buffer, so the returned pointer
    // is what counts.
    return strerror_r(Error, Buffer, sizeof Buffer);
}

std::string CannotReadText(std::string_view What, std::string_view Path, int Error, std::string_view Limit) {
    const std::string Why = Error == EINVAL  ? std::string("not a regular file")
                            : Error == EFBIG ? "more than " + std::string(Limit)
                                             : ReasonText(Error);
    return "Cannot read " + std::string(What) + " '" + std::string(Path) + "': " + Why + ".";
}

TUserFile::TUserFile(const std::string& Path, int Flags, mode_t Mode) {
    FFd = ::open(Path.c_str(), Flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, Mode);
    if (FFd < 0) {
        FError = errno;
        return;
    }
    if (::fstat(FFd, &FStatus) != 0) {
        FError = errno;
        // Comes after errno is saved, since close may overwrite it.
        Close();
        return;
    }
    FKind = KindOf(FStatus);
    // A read-only open of a folder succeeds, so it is turned into a failure here.
    if (FKind == fkDirectory) {
        FError = EISDIR;
        FKind = fkNone;
        Close();
    }
}

TUserFile::~TUserFile() { Close(); }

// Other is left with -1, so its destructor does not close the descriptor that moved here.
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

bool ReadSmallFile(const std::string& Path, size_t MaxBytes, std::string& Text, int* Error) {
    Text.clear();
    TUserFile File(Path, O_RDONLY);
    int Why = File.Error();
    if (File.Ok() && File.Kind() != fkRegular) Why = EINVAL;
    else if (File.Ok() && static_cast<uintmax_t>(File.Status().st_size) > MaxBytes) Why = EFBIG;
    // The size is checked again while reading, as the file may grow after fstat. With MaxBytes
    // 5000, chunks of 4096 and 904 bytes fit; one more byte gives EFBIG before it is appended.
    while (Why == 0) {
        char Buffer[4096];
        const ssize_t N = ::read(File.Fd(), Buffer, sizeof Buffer);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) Why = errno;
        else if (Text.size() + static_cast<size_t>(N) > MaxBytes) Why = EFBIG;
        if (N <= 0 || Why) break;
        Text.append(Buffer, static_cast<size_t>(N));
    }
    if (Error) *Error = Why;
    if (Why) Text.clear();
    return Why == 0;
}

} // namespace bp
