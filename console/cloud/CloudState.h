// Process-wide state of the cloud services that other parts of the console read.
#pragma once

#include <atomic>
#include <string>

// 1 from the start; 0 once the update check or the usage-event sender could not reach its
// server. One flag under both of the names the console uses; any thread may read or write it.
inline std::atomic<int> g_bOnline{1};
inline std::atomic<int>& g_bServerReachable = g_bOnline;

// The user logged in to the cloud service (empty before a login). The login sets it; usage
// events made on any thread read it.
void SetCloudUserName(const std::wstring& name);
std::wstring CloudUserName();
