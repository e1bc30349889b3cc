// Makes file permissions hold for a test run as root, for tests of what
// happens when a file or folder cannot be written.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, the calling thread has only its user's file rights: root's
// override of permissions is off (capabilities are per thread). Nothing
// changes for another user.
class OwnFileRights {
public:
    OwnFileRights() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_set = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~OwnFileRights() {
        if (m_set) ::syscall(SYS_capset, &m_header, m_saved);
    }
    OwnFileRights(const OwnFileRights&) = delete;
    OwnFileRights& operator=(const OwnFileRights&) = delete;
    bool set() const { return m_set; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_set = false;
};
