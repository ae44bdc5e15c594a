/*
 * Implements BindingPermissions with the raw capget and capset calls on the calling thread. The
 * constructor reads the sets, clears the two override bits from the effective set and remembers
 * which of them were on. The destructor reads again and raises just those bits.
 */
#include "bindingpermissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The calling thread's sets through the raw calls: no libcap needed.
struct Capabilities
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0}; // pid 0: this thread
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    bool Get() { return ::syscall(SYS_capget, &header, data) == 0; }
    bool Set() { return ::syscall(SYS_capset, &header, data) == 0; }
};

constexpr quint32 kPassOverPermissions =
    CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH);
// Both bits lie in the first 32-bit word, so only data[0] needs changing.
static_assert(CAP_TO_INDEX(CAP_DAC_OVERRIDE) == 0 && CAP_TO_INDEX(CAP_DAC_READ_SEARCH) == 0);

} // namespace

BindingPermissions::BindingPermissions()
{
    Capabilities caps;
    if (!caps.Get())
        return;
    // Only bits that were effective are recorded, so the destructor never raises one that this
    // object did not lower.
    m_dropped = caps.data[0].effective & kPassOverPermissions;
    if (m_dropped == 0) {
        m_valid = true; // nothing passes over the permissions here
        return;
    }
    caps.data[0].effective &= ~m_dropped;
    m_valid = caps.Set();
    if (!m_valid)
        m_dropped = 0;
}

BindingPermissions::~BindingPermissions()
{
    if (m_dropped == 0)
        return;
    Capabilities caps;
    if (!caps.Get())
        return;
    caps.data[0].effective |= m_dropped;
    caps.Set();
}
