// The lock that orders every read and write of the process environment made through this layer (the C
// library's setenv is not safe against a concurrent getenv or a copy of environ).
#pragma once

#include <mutex>

namespace win::detail
{
std::mutex& environmentLock();
} // namespace win::detail
