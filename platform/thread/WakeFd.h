// SPDX-License-Identifier: GPL-3.0-or-later
// TWakeFd: an eventfd that one thread rings to wake another out of poll(2),
// owned and closed with the object. Ring and Fd from any thread; Drain from
// the thread that polls Fd; Close when no other thread uses it any more.
// Never blocks. No Qt.
#pragma once

namespace bp {

class TWakeFd {
public:
    // Without a descriptor (Valid false, errno set) when none can be made.
    TWakeFd();
    // Without a descriptor yet, for one made later and moved in.
    enum TNone { None };
    explicit TWakeFd(TNone) : FFd(-1) {}
    ~TWakeFd();
    TWakeFd(TWakeFd&& Other) noexcept;
    TWakeFd& operator=(TWakeFd&& Other) noexcept;
    TWakeFd(const TWakeFd&) = delete;
    TWakeFd& operator=(const TWakeFd&) = delete;

    bool Valid() const { return FFd >= 0; }
    // The descriptor to poll for POLLIN; -1 when none.
    int Fd() const { return FFd; }
    // Makes Fd readable until the next Drain.
    void Ring() const;
    // Makes Fd quiet again.
    void Drain() const;
    void Close();

private:
    int FFd;
};

} // namespace bp
