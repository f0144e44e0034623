// Device node checks and permission advice.
#include "DeviceNode.h"

#include <cctype>
#include <cstring>

namespace bp {

std::string ErrnoText(int Errno) {
    std::string Text = std::strerror(Errno);
    if (!Text.empty()) Text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(Text[0])));
    return Text;
}

} // namespace bp
