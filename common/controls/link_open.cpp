/*
 * Passes only valid http and https addresses that name a host to a replaceable opener function,
 * which is guarded by a mutex.
 */
#include "controls/link_open.h"

#include "platform/process.h"

#include <QUrl>
#include <glog/logging.h>

#include <mutex>

namespace {
std::mutex g_mutex;
LinkOpener g_opener;
}  // namespace

bool IsWebAddress(const QString& link) {
  QUrl url(link, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool OpenLink(const QString& link) {
  if (!IsWebAddress(link)) {
    LOG(WARNING) << "OpenLink refused: " << link.toStdString();
    return false;
  }
  LinkOpener opener;
  {
    // The opener is copied under the lock and called after its release, so a slow opener blocks
    // nobody and may itself call SetLinkOpener.
    std::lock_guard<std::mutex> lock(g_mutex);
    opener = g_opener;
  }
  if (!opener) {
    LOG(WARNING) << "OpenLink: no opener installed";
    return false;
  }
  return opener(link.toStdString());
}

void SetLinkOpener(LinkOpener opener) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_opener = std::move(opener);
}

void InstallDesktopLinkOpener() {
  SetLinkOpener([](const std::string& url) { return platform::OpenWithDesktop(url); });
}
