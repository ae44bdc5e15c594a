#pragma once

// Names the calling thread (at most 15 bytes are kept), so that a profile
// or a debugger tells a job's threads apart.
namespace ThreadName {
void Set(const char *name);
} // namespace ThreadName
