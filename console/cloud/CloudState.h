// Process-wide state of the cloud services that other parts of the console read.
#pragma once

#include <string>

// The user logged in to the cloud service (empty before a login). The login sets it; usage
// events made on any thread read it.
void SetCloudUserName(const std::wstring& name);
std::wstring CloudUserName();
