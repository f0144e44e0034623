// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file the user named (to feed, save, capture, import or export),
// by one set of rules. What the user names may be a regular file, a FIFO, a
// terminal or another device, or a folder; none of them may hold the
// program in its open: every open is non-blocking (a FIFO without its other
// end, a modem without carrier answer at once), closed on exec, and never
// makes a terminal ours. A folder is never opened. What was opened is looked
// at once, so the caller decides on what it got, not on a name that may
// have changed since. Failures carry their errno; ReasonText gives its words.
// No Qt; any thread.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace bp {

enum TFileKind : unsigned char { fkNone, fkRegular, fkDirectory, fkFifo, fkOther };

// The kind of what Path names (links followed); fkNone when nothing is there
// or it cannot be looked at. St, when given, gets what was seen.
TFileKind FileKindAt(const std::string& Path, struct stat* St = nullptr);

// The words for an errno as a message ends with them: "No such file or
// directory" (the device layer's ErrnoText writes them in lower case).
std::string ReasonText(int Error);

class TUserFile {
public:
    TUserFile() = default;
    // Opens Path with Flags: O_RDONLY or O_WRONLY, and as the caller needs
    // O_CREAT with O_TRUNC or O_EXCL, and O_NOFOLLOW; Mode for a file made.
    TUserFile(const std::string& Path, int Flags, mode_t Mode = 0666);
    ~TUserFile();
    TUserFile(TUserFile&& Other) noexcept;
    TUserFile& operator=(TUserFile&& Other) noexcept;
    TUserFile(const TUserFile&) = delete;
    TUserFile& operator=(const TUserFile&) = delete;

    bool Ok() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    // Why the open failed (EISDIR for a folder); 0 when it did not.
    int Error() const { return FError; }
    std::string Reason() const { return ReasonText(FError); }
    // What was opened, and its status (fkNone when nothing was).
    TFileKind Kind() const { return FKind; }
    const struct stat& Status() const { return FStatus; }
    // Hands the descriptor over to the caller, who closes it.
    int Release();

private:
    void Close();

    int FFd = -1;
    int FError = 0;
    TFileKind FKind = fkNone;
    struct stat FStatus {};
};

// Reads a small text file the user named (a list of sequences or of rules)
// whole: a regular file of at most MaxBytes. False when it is anything else,
// too long, or cannot be read; Error then holds the errno (EFBIG for too
// long, EINVAL for no regular file) when given.
bool ReadSmallFile(const std::string& Path, size_t MaxBytes, std::string& Text, int* Error = nullptr);
// Why ReadSmallFile failed, as a message: "Cannot read What 'Path': not a
// regular file.", Limit naming its MaxBytes for one too long ("more than 1 MB").
std::string CannotReadText(std::string_view What, std::string_view Path, int Error, std::string_view Limit);

} // namespace bp
