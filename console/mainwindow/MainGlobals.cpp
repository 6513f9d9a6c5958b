/*
 * Gives each shared console value its one definition; the flags start at 0.
 */
#include "MainGlobals.h"

std::wstring g_strAppPath;
std::wstring g_strConfigPath;
std::wstring g_strTempPath;
std::wstring g_strAppVersion;

int g_bSearchActive = 0;
int g_bRemoteRecord = 0;
int g_bRemoteMode = 0;
int g_bListWheelScrolled = 0;
