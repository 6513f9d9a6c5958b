/*
 * Connects the station's session to the desktop. The session reports through hooks set in the
 * constructor, and these end in the tray icon or the station's own window, whichever Start
 * created; bus messages and menu choices go the other way, into the session. Start has to run
 * before anything is shown, and OnExit is the one way out, guarded by exiting_.
 */
#include "TutorStationDlg.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <glog/logging.h>

#include <chrono>
#include <ctime>

#include "StationTexts.h"
#include "StationWindow.h"
#include "platform/bus/messages.h"
#include "platform/x11/show_window.h"

namespace tutorstation {
namespace {

// SetTimer, KillTimer and the WM_TIMER handler must agree on this id; the handler ignores other
// ids.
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

// Steady time, so only differences mean anything, and setting the computer's clock does not
// disturb them.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The discovery port is read from `options` in the initializer list, before the body moves
// `options` into the session. ShowState reads session_, so stateChanged must not fire while the
// session is still being constructed: the pointer is null until then.
CTutorStationDlg::CTutorStationDlg(StationSession::Options options, bool withTray)
    : withTray_(withTray), discovery_(options.ports.discovery) {
  StationSession::Hooks hooks;
  // A queued call never runs inside post itself, even from the dialog's own thread. It waits for
  // that thread's event loop, so work from other threads may touch the widgets.
  hooks.post = [this](std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
  };
  // With `this` as context, Qt drops a pending call once the dialog is destroyed.
  hooks.after = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
  hooks.balloon = [this](const std::string& title, const std::string& body) { ShowBalloon(title, body); };
  hooks.connectedChanged = [this](bool connected) { SetConnected(connected); };
  hooks.visibleSlide = [this] { return VisibleSlide(); };
  hooks.nowMs = NowMs;
  hooks.localTime = LocalTime;
  hooks.message = [this](Notice kind, const std::string& text) { Tell(kind, text); };
  hooks.stateChanged = [this] { ShowState(); };
  session_ = std::make_unique<StationSession>(std::move(options), std::move(hooks));
}

// With a tray the boxes have no parent to delete them. A box already closed has left a null
// QPointer, and deleting null does nothing.
CTutorStationDlg::~CTutorStationDlg() {
  for (const auto& [kind, box] : boxes_) delete box.data();
}

bool CTutorStationDlg::Start() {
  // The bus passes the structure's address as an integer. The sender gets 1 even when there is no
  // text to hand on.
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
  // Not fatal: without the title the station still starts and serves a console, only without slide
  // texts.
  if (!window_.RegisterTitle(kReceiveTitle, {platform::bus::WM_COPYDATA})) {
    LOG(WARNING) << "the window " << kReceiveTitle << " is not findable: slides will not arrive";
  }

  if (!QFile::exists(":/TutorStation/image/tray_idle.png")) LOG(WARNING) << "the station's pictures are missing";
  QApplication::setWindowIcon(Picture("logo"));
  menu_ = std::make_unique<QMenu>();
  menu_->addAction(Picture("menu_about"), QString::fromUtf8("关于"), [this] { OnAbout(); });
  menu_->addAction(Picture("menu_exit"), QString::fromUtf8("退出"), [this] { OnExit(true); });
  if (withTray_) {
    tray_ = std::make_unique<QSystemTrayIcon>(StateIcon(false));
    tray_->setToolTip(QString::fromUtf8(kTrayTip));
    tray_->setContextMenu(menu_.get());
    tray_->show();
  } else {
    LOG(INFO) << "no notification area: the station shows a window of its own";
    shown_ = std::make_unique<StationWindow>([this] { OnAbout(); }, [this] { OnExit(true); });
  }
  // Tray or window exist by now, so hooks called during the session's start have somewhere to show
  // their text. The broadcast timer starts only afterwards, in SetConnected(false), so a station
  // whose session failed to start is never announced.
  if (!session_->Start()) return false;
  SetConnected(false);
  ShowState();
  if (shown_) shown_->show();
  return true;
}

// An empty body becomes four spaces in the tray's balloon and the log, while the window's list
// gets the title alone. The 1000 ms is only a hint to the desktop.
void CTutorStationDlg::ShowBalloon(const std::string& title, const std::string& body) {
  const std::string shown = body.empty() ? "    " : body;
  LOG(INFO) << "balloon: " << title << " | " << shown;
  if (tray_) tray_->showMessage(Text(title), Text(shown), QSystemTrayIcon::Information, 1000);
  if (shown_) shown_->AddNote(Text(body.empty() ? title : title + "  " + body));
}

void CTutorStationDlg::ShowState() {
  const std::string line = StateLine(session_->state(), session_->consoleAddress());
  LOG_IF(INFO, session_->recordLogged()) << "state: " << line;
  if (shown_) shown_->SetState(Text(line));
}

QWidget* CTutorStationDlg::BoxOwner() const { return shown_.get(); }

// Not modal: the link's commands and the transfer go on while the teacher reads it. A console
// can make the same failure come again and again: its box shows the newest text.
void CTutorStationDlg::Tell(Notice kind, const std::string& text) {
  if (shown_) shown_->AddNote(Text(text));
  // The first message of a kind adds a null pointer here. WA_DeleteOnClose destroys the box when
  // the teacher closes it, which makes the QPointer null again, so the next message of that kind
  // builds a new box.
  QPointer<QMessageBox>& box = boxes_[kind];
  if (box.isNull()) {
    box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kMessageCaption), Text(text),
                          QMessageBox::Ok, BoxOwner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
  }
  box->setText(Text(text));
  box->show();
  box->raise();
}

void CTutorStationDlg::OnAbout() {
  QMessageBox::about(BoxOwner(), QString::fromUtf8("关于"),
                     QString::fromUtf8(kTrayTip) + "\n" TAVIX_VERSION_TEXT);
}

// The station announces itself once a second only while no console is connected.
void CTutorStationDlg::SetConnected(bool connected) {
  if (tray_) tray_->setIcon(StateIcon(connected));
  if (connected) {
    window_.KillTimer(kTimerBroadcast);
  } else {
    window_.SetTimer(kTimerBroadcast, std::chrono::milliseconds(1000));
  }
}

// The block is opened anew on each call, so a failed attempt does not keep a later call from
// finding it.
std::optional<std::string> CTutorStationDlg::VisibleSlide() {
  slideLink_.Close();
  if (!slideLink_.Open()) {
    LOG(WARNING) << "slide link block not open: the first slide is not noted";
    return std::nullopt;
  }
  // Zero-filled and one byte longer than kTextSize, so a text of full length still ends in a zero.
  char text[slidelink::kTextSize + 1] = {};
  // A slot left by an office that died names a window that is gone: only one on screen counts.
  if (!slideLink_.ReadVisibleSlot(text, sizeof text, platform::x11::IsShowWindowVisible)) {
    return std::nullopt;
  }
  return std::string(text);
}

void CTutorStationDlg::OnExit(bool ask) {
  if (exiting_) return;
  if (ask) {
    const char* question = session_->recordUnsaved() ? kExitWhileRecording : kExitQuestion;
    const auto answer = QMessageBox::question(BoxOwner(), QString::fromUtf8(kMessageCaption),
                                              QString::fromUtf8(question), QMessageBox::Yes | QMessageBox::No);
    // The question runs its own event loop, in which OnExit(false) may arrive and start the exit.
    // exiting_ is therefore checked again, or a late "Yes" would call the session's Exit twice.
    if (exiting_ || answer != QMessageBox::Yes) return;
  }
  exiting_ = true;
  // exit(), not quit(): quit() first asks every window to close, and the window says "退出" to that.
  session_->Exit([] { QCoreApplication::exit(0); });
}

}  // namespace tutorstation
