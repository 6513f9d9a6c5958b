#include "TutorStationDlg.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QFile>
#include <QIcon>
#include <QTimer>
#include <glog/logging.h>

#include <chrono>
#include <ctime>

#include "platform/bus/messages.h"

namespace tutorstation {
namespace {

constexpr platform::bus::WParam kTimerBroadcast = 1025;

// The tray's pictures, drawn at build time (resources/TutorStation).
QIcon Picture(const char* name) { return QIcon(QString(":/TutorStation/image/") + name + ".png"); }

QIcon StateIcon(bool connected) { return Picture(connected ? "tray_connected" : "tray_idle"); }

std::string LocalTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64] = {};
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CTutorStationDlg::CTutorStationDlg(StationSession::Options options)
    : discovery_(options.ports.discovery) {
  StationSession::Hooks hooks;
  hooks.post = [this](std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
  };
  hooks.after = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
  hooks.balloon = [this](const std::string& title, const std::string& body) { ShowBalloon(title, body); };
  hooks.connectedChanged = [this](bool connected) { SetConnected(connected); };
  hooks.visibleSlide = [this] { return VisibleSlide(); };
  hooks.nowMs = NowMs;
  hooks.localTime = LocalTime;
  session_ = std::make_unique<StationSession>(std::move(options), std::move(hooks));
}

CTutorStationDlg::~CTutorStationDlg() = default;

bool CTutorStationDlg::Start() {
  window_.SetHandler(platform::bus::WM_COPYDATA, [this](platform::bus::WParam, platform::bus::LParam l) {
    LOG(INFO) << "CTutorStationDlg::OnCopyData";
    const auto* data = reinterpret_cast<const platform::bus::CopyDataStruct*>(l);
    if (data && data->lpData) {
      session_->OnAddinText(static_cast<const char*>(data->lpData), data->cbData);
    }
    return platform::bus::LResult{1};
  });
  window_.SetHandler(platform::bus::WM_TIMER, [this](platform::bus::WParam id, platform::bus::LParam) {
    if (id == kTimerBroadcast) discovery_.Broadcast();
    return platform::bus::LResult{0};
  });
  if (!window_.RegisterTitle(kReceiveTitle, {platform::bus::WM_COPYDATA})) {
    LOG(WARNING) << "the window " << kReceiveTitle << " is not findable: slides will not arrive";
  }

  if (!QFile::exists(":/TutorStation/image/tray_idle.png")) LOG(WARNING) << "the station's pictures are missing";
  QApplication::setWindowIcon(Picture("logo"));
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = std::make_unique<QSystemTrayIcon>(StateIcon(false));
    tray_->setToolTip(QString::fromUtf8(kTrayTip));
    menu_ = std::make_unique<QMenu>();
    menu_->addAction(Picture("menu_about"), QString::fromUtf8("关于"), [] {
      QMessageBox::about(nullptr, QString::fromUtf8(kTrayTip),
                         QString::fromUtf8(kTrayTip) + "\n" TAVIX_VERSION_TEXT);
    });
    menu_->addAction(Picture("menu_exit"), QString::fromUtf8("退出"), [this] { OnExit(true); });
    tray_->setContextMenu(menu_.get());
    tray_->show();
  } else {
    LOG(INFO) << "no notification area: balloons go to the log";
  }
  if (!session_->Start()) return false;
  SetConnected(false);
  return true;
}

void CTutorStationDlg::ShowBalloon(const std::string& title, const std::string& body) {
  const std::string shown = body.empty() ? "    " : body;
  LOG(INFO) << "balloon: " << title << " | " << shown;
  if (tray_) {
    tray_->showMessage(QString::fromStdString(title), QString::fromStdString(shown),
                       QSystemTrayIcon::Information, 1000);
  }
}

void CTutorStationDlg::SetConnected(bool connected) {
  if (tray_) tray_->setIcon(StateIcon(connected));
  if (connected) {
    window_.KillTimer(kTimerBroadcast);
  } else {
    window_.SetTimer(kTimerBroadcast, std::chrono::milliseconds(1000));
  }
}

std::optional<std::string> CTutorStationDlg::VisibleSlide() {
  slideLink_.Close();
  if (!slideLink_.Open()) {
    LOG(WARNING) << "slide link block not open: the first slide is not noted";
    return std::nullopt;
  }
  char text[slidelink::kTextSize + 1] = {};
  // Full-screen shows are on top on a teacher's second computer: the first used slot is it.
  if (!slideLink_.ReadVisibleSlot(text, sizeof text, [](std::uint64_t) { return true; })) {
    return std::nullopt;
  }
  return std::string(text);
}

void CTutorStationDlg::OnExit(bool ask) {
  if (exiting_) return;
  if (ask && session_->recordUnsaved()) {
    const auto answer = QMessageBox::question(
        nullptr, QString::fromUtf8("提示"),
        QString::fromUtf8("您录制课程未停止，若退出将导致课程无法完全保存，是否继续退出？"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
  }
  exiting_ = true;
  session_->Exit([] { QApplication::quit(); });
}

}  // namespace tutorstation
