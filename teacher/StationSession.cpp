/*
 * Turns the console's link events and commands into the station's actions: streaming the screen,
 * keeping a slide record and sending its archive. Events from other threads pass through Post, so
 * the session's state is changed on the GUI thread without locks. A stopped record is finished,
 * sent by a worker and settled in OnArchiveSent; without a connection it is kept on disk instead.
 * From StopRecord until OnArchiveSent, stopping_ holds back further texts, so no new record can
 * clear the folder whose archive is being sent.
 */
#include "StationSession.h"

#include <glog/logging.h>

#include <filesystem>
#include <system_error>

#include "StationTexts.h"
#include "platform/net/interfaces.h"
#include "platform/thread.h"

namespace tutorstation {
namespace {

// An address that does not parse as IPv4 counts as foreign.
bool IsOwnNetwork(const std::string& peer) {
  std::uint32_t address = 0;
  return platform::ParseIPv4(peer, &address) &&
         platform::IsLoopbackOrLocalNetwork(address, platform::LocalIPv4Interfaces());
}

}  // namespace

// options_ and hooks_ are declared before record_ and link_ and so are filled first; the later
// initializers must read these members, as the parameters have been moved from.
StationSession::StationSession(Options options, Hooks hooks)
    : options_(std::move(options)),
      hooks_(std::move(hooks)),
      record_({options_.appData, options_.tempFolder, hooks_.nowMs, hooks_.localTime}),
      link_({[this](const std::string& peer) { Post([this, peer] { OnConnected(peer); }); },
             [this] { Post([this] { TakeTexts(); }); },
             [this] { Post([this] { OnClosed(); }); },
             [this] { Post([this] { Tell(Notice::kCommandLink, kCommandLinkFailed); }); }},
            IsOwnNetwork) {}

// The worker uses this object through Post, so it has to be joined while the members still stand.
// A transfer under way is therefore waited for here.
StationSession::~StationSession() {
  link_.Stop();
  streamer_.Close();
  if (sender_.joinable()) sender_.join();
}

void StationSession::Post(std::function<void()> fn) {
  // The work may still be queued when the session is destroyed. It then finds alive_ gone and does
  // nothing, instead of calling into a dead object.
  std::weak_ptr<int> alive = alive_;
  hooks_.post([alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

StationSession::State StationSession::state() const {
  // Sending is tested first because the record is already finished by then: the later tests would
  // report connected or waiting during a transfer.
  if (stopping_) return State::kSending;
  if (record_.active()) return State::kRecording;
  return connected_ ? State::kConnected : State::kWaiting;
}

std::string StateLine(StationSession::State state, const std::string& console) {
  switch (state) {
    case StationSession::State::kConnected:
      return kStateConnected + console;
    case StationSession::State::kRecording:
      return kStateRecording;
    case StationSession::State::kSending:
      return kStateSending;
    default:
      return kStateWaiting;
  }
}

void StationSession::Tell(Notice kind, const std::string& text) {
  LOG(WARNING) << "message: " << text;
  if (hooks_.message) hooks_.message(kind, text);
}

void StationSession::Changed() {
  if (hooks_.stateChanged) hooks_.stateChanged();
}

bool StationSession::Start() {
  if (!link_.Listen(options_.ports.command, options_.listenAddress)) return false;
  hooks_.balloon(kBalloonStarted, "");
  return true;
}

void StationSession::OnConnected(const std::string& peer) {
  LOG(INFO) << "CTutorStationDlg::SetConnectStatus connected " << peer;
  connected_ = true;
  console_ = peer;
  hooks_.connectedChanged(true);
  hooks_.balloon(kBalloonConnected, console_);
  Changed();
}

void StationSession::OnClosed() {
  LOG(INFO) << "CTutorStationDlg::SetConnectStatus disconnected";
  if (!connected_) return;
  streamer_.Close();
  connected_ = false;
  hooks_.connectedChanged(false);
  hooks_.balloon(kBalloonDisconnected, console_);
  // A record the console can no longer take stays with the teacher.
  if (record_.active()) KeepUnsaved();
  Changed();
}

void StationSession::KeepUnsaved() {
  LOG(INFO) << "CTutorStationDlg::CreateZipUnsave";
  KeepArchive(record_.Finish(), {});
}

void StationSession::KeepArchive(const std::string& archive, const std::string& failure) {
  const KeptOutcome kept = KeepUnsavedArchive(archive, options_.appData, Stamp());
  std::string text;
  // With an empty failure the record is kept without a message, unless older ones were removed. If
  // no kept path came back, the teacher is told the archive's present place.
  if (!failure.empty()) text = KeptRecordText(failure, kept.path.empty() ? archive : kept.path);
  // A record the teacher was told of is never removed without a word.
  if (!kept.removed.empty()) text += (text.empty() ? "" : "\n") + RemovedRecordsText(kept.removed);
  if (!text.empty()) Tell(Notice::kRecordKept, text);
}

void StationSession::TakeTexts() {
  // Texts that come while the archive is sent wait in the link's inbox, which stays bounded.
  while (!stopping_) {
    const std::optional<std::string> text = link_.TakeText();
    if (!text) return;
    OnText(*text);
  }
}

void StationSession::OnText(const std::string& text) {
  const auto parsed =
      teacherlink::ParseCommand(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!parsed) {
    NoteUnknownText(text);
    return;
  }
  Dispatch(*parsed);
}

void StationSession::NoteUnknownText(const std::string& text) {
  // A peer can send such texts by the million.
  if (!unknownTexts_.Pass(hooks_.nowMs())) return;
  LOG(INFO) << "link text without a command: " << text.substr(0, kUnknownTextShown) << " ("
            << unknownTexts_.count() << " such texts so far)";
}

void StationSession::Dispatch(const teacherlink::ParsedCommand& command) {
  using teacherlink::Command;
  if (command.command == Command::StartPreview) {
    // The delayed call may outlive the session, hence the check of alive_; the link may also close
    // meanwhile, which StartPreview tests for itself.
    hooks_.after(options_.previewDelayMs, [this, alive = std::weak_ptr<int>(alive_)] {
      if (alive.lock()) StartPreview();
    });
    return;
  }
  // The mode is stored before it is tested, so a START_RECORD decides for itself and for the
  // pause, resume and stop after it. Until the first one the mode is 1 and those are ignored.
  if (command.command == Command::StartRecord) recordMode_ = command.recordMode;
  if (recordMode_ != 0) return;  // the console records the screen only: nothing to keep
  switch (command.command) {
    case Command::StartRecord:
      if (record_.active()) {
        LOG(WARNING) << "START_RECORD while a record runs: ignored";
        return;
      }
      if (!connected_) return;
      recordLogged_ = records_.Pass(hooks_.nowMs());
      // If the count was 1 at the last logged record and is 5 now, records 2, 3 and 4 went
      // unlogged: 5 - 1 - 1 = 3. Two logged in a row give no such line.
      if (recordLogged_ && records_.count() > recordsLoggedSoFar_ + 1) {
        LOG(INFO) << "record " << records_.count() << " started; the " << records_.count() - recordsLoggedSoFar_ - 1
                  << " before it came too fast to be logged step by step";
      }
      if (recordLogged_) recordsLoggedSoFar_ = records_.count();
      record_.Start(hooks_.visibleSlide ? hooks_.visibleSlide() : std::nullopt, recordLogged_);
      Changed();
      return;
    case Command::PauseRecord:
      record_.Pause();  // only while running
      return;
    case Command::ResumeRecord:
      record_.Resume();  // only while paused
      return;
    case Command::StopRecord:
      if (record_.active()) StopRecord({});
      return;
    default:
      return;
  }
}

void StationSession::StartPreview() {
  if (!connected_) return;
  if (streamer_.state() == CAVRecorder::kStreaming) {
    LOG(INFO) << "START_PREVIEW while streaming: ignored";
    return;
  }
  const int code = streamer_.StartStream(
      options_.screen, options_.screenWidth, options_.screenHeight, console_, options_.ports.stream,
      options_.stream, [this](CAVRecorder::End why) { Post([this, why] { OnStreamEnded(why); }); });
  if (code == 0) return;
  LOG(WARNING) << "stream start failed: " << code;
  streamer_.Close();
  hooks_.balloon(kBalloonStreamFailed, "");
  link_.Disconnect();  // back to idle; the console connects again
}

void StationSession::OnStreamEnded(CAVRecorder::End why) {
  if (why == CAVRecorder::End::kConnectFailed) {
    LOG(WARNING) << "stream port refused: streamer closed, the command link stays";
    // Read before the streamer is closed, so that the message does not depend on what Close leaves
    // of it.
    const int error = streamer_.lastLinkError();
    streamer_.Close();
    Tell(Notice::kStreamPort, ConnectFailedText(error));
    return;
  }
  LOG(INFO) << "CTutorStationDlg::OnLinkTimeOut";
  streamer_.Close();
  link_.Disconnect();  // OnClosed follows and stores a running record
}

void StationSession::StopRecord(std::function<void()> then) {
  // Finishing comes first on both paths, as the archive lacks its description files until then.
  const std::string archive = record_.Finish();
  if (!connected_) {
    KeepArchive(archive, {});
    Changed();
    if (then) then();
    return;
  }
  stopping_ = true;
  Changed();
  // Assigning to a std::thread that is still joinable ends the process, so an earlier worker is
  // joined first.
  if (sender_.joinable()) sender_.join();
  // The worker gets copies of the address, port and bounds, because console_ may change on the GUI
  // thread during the transfer. It leaves the session's state alone and hands its outcome to Post.
  sender_ = platform::StartThread(
      "station-send", [this, archive, address = console_, port = options_.ports.archive,
                       bounds = options_.archive, then] {
        const SendOutcome outcome = SendRecordFile(address, port, archive, bounds);
        Post([this, outcome, then] { OnArchiveSent(outcome, then); });
      });
}

void StationSession::OnArchiveSent(const SendOutcome& outcome, std::function<void()> then) {
  // Posting this call was the worker's last step, so the join hardly waits.
  if (sender_.joinable()) sender_.join();
  // The console waits for this whatever became of the transfer.
  link_.SendText(teacherlink::CommandText(teacherlink::Command::SendFileOver));
  std::error_code ec;
  if (outcome.sent) {
    std::filesystem::remove_all(record_.recordFolder(), ec);
  } else {
    // The archive must be moved to its kept name before TakeTexts below: a waiting START_RECORD
    // would begin a record, and SlideRecord::Start deletes whatever lies at archivePath().
    KeepArchive(record_.archivePath(), outcome.failure);
  }
  stopping_ = false;
  Changed();
  // Commands that came during the transfer are taken now, after stopping_ is cleared; before that
  // the loop would return at once.
  TakeTexts();
  if (then) then();
}

void StationSession::Exit(std::function<void()> done) {
  if (stopping_) {
    // The transfer under way ends first; the record is then settled.
    link_.DropTexts();
    auto previous = std::move(done);
    // Exit asks again every 100 ms rather than blocking, because OnArchiveSent needs this same
    // thread to clear stopping_. Once it has, and no record is active, the call falls through to
    // done.
    hooks_.after(100, [this, previous] { Exit(previous); });
    return;
  }
  if (record_.active()) {
    StopRecord(std::move(done));
    return;
  }
  if (done) done();
}

}  // namespace tutorstation
