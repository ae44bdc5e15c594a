#pragma once

#include <QtGlobal>

// While it lives, file permissions bind the calling thread as they bind an
// ordinary user, also when the tests run as root: it takes the capabilities
// that pass over them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) out of the
// thread's effective set. They stay permitted and are raised again when it
// goes. Capabilities belong to a thread, so only this thread and the threads
// it starts meanwhile are bound.
class BindingPermissions
{
public:
    BindingPermissions();
    ~BindingPermissions();
    BindingPermissions(const BindingPermissions &) = delete;
    BindingPermissions &operator=(const BindingPermissions &) = delete;

    // False when the thread's capabilities could not be read or changed.
    bool isValid() const { return m_valid; }

private:
    quint32 m_dropped = 0; // the effective bits taken out
    bool m_valid = false;
};
