/*
 * Names the thread through pthreads on Linux; elsewhere it does nothing.
 */
#include "threadname.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

void ThreadName::Set(const char *name)
{
#ifdef Q_OS_LINUX
    ::pthread_setname_np(::pthread_self(), name);
#else
    Q_UNUSED(name);
#endif
}
