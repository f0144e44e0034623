// What a device node is, and who may open it: the sentence for an errno, the
// check that a node is a serial device before anything opens it, and advice
// on its permissions. Any thread; the functions look at the file system each
// time they are called. No Qt.
#pragma once

#include <string>

namespace bp {

// strerror(Errno) as part of a sentence: "permission denied".
std::string ErrnoText(int Errno);

} // namespace bp
