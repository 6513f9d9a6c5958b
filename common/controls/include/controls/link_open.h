// Opening web addresses from the console's controls. Only http and https addresses are
// opened; the opener is the desktop's (installed at start-up) unless tests set their own.
#pragma once

#include <QString>

#include <functional>
#include <string>

bool IsWebAddress(const QString& link);
// False when the link is not a web address or could not be handed over.
bool OpenLink(const QString& link);

using LinkOpener = std::function<bool(const std::string& url)>;
void SetLinkOpener(LinkOpener opener);
// Hands links to the desktop's handler (platform::OpenWithDesktop).
void InstallDesktopLinkOpener();
