// Whether the suite's servers answered: process-wide, read and written by any thread.
#pragma once

#include <atomic>

// 1 from the start; 0 once the update check or the usage-event sender could not reach its
// server. One flag under both of the names the console uses.
inline std::atomic<int> g_bOnline{1};
inline std::atomic<int>& g_bServerReachable = g_bOnline;
