#include "CommandLink.h"

#include <glog/logging.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/thread.h"
#include "teacherlink/CommandFramer.h"
#include "teacherlink/LinkWire.h"

namespace tutorstation {
namespace {

// Waits for a console, or for its next command, may be long; they are bounded only so that an
// abort can end them (an unbounded wait blocks in the system call).
constexpr int kIdleWaitMs = 3600 * 1000;

// Failures that are no fault of this computer: the wait's own bound, a signal, a console that
// went before it was taken.
bool IsPassingAcceptError(int error) {
  return error == ETIMEDOUT || error == EINTR || error == ECONNABORTED || error == EAGAIN;
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsCommand(const std::string& text) {
  return teacherlink::ParseCommand(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())
      .has_value();
}

}  // namespace

// The console's connection: receives wait without a bound (a console may say nothing for an
// hour), while each text sent to it has a bound of its own.
class CommandLink::ConsoleSocket : public teacherlink::CTimeOutSocket {
 public:
  int SendWithin(const void* data, std::size_t size, int timeoutMs) {
    return socket_.SendAll(data, size, timeoutMs);
  }

  std::string address;
  long long takenMs = 0;
  std::atomic<bool> spoke{false};  // a command came
};

CommandLink::CommandLink(Handlers handlers, PeerFilter filter, int sendTimeoutMs, int firstCommandMs)
    : handlers_(std::move(handlers)),
      filter_(std::move(filter)),
      sendTimeoutMs_(sendTimeoutMs),
      firstCommandMs_(firstCommandMs) {}

CommandLink::~CommandLink() { Stop(); }

bool CommandLink::Listen(std::uint16_t port, const std::string& address) {
  listener_.SetReuseAddress();
  if (!listener_.Create(port, teacherlink::SocketType::Stream, address) || !listener_.Listen(5)) {
    LOG(WARNING) << "command link: port " << port << " not had: " << listener_.LastError();
    listener_.Close();
    return false;
  }
  listener_.SetOperationTimeout(kIdleWaitMs);
  listenThread_ = platform::StartThread("station-listen", [this] { ListenThread(); });
  return true;
}

void CommandLink::ListenThread() {
  bool failing = false;
  while (true) {
    auto peer = std::make_shared<ConsoleSocket>();
    std::string address;
    if (!listener_.Accept(*peer, &address)) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      const int error = listener_.LastError();
      if (!IsPassingAcceptError(error) && !failing) {
        LOG(WARNING) << "command link: accept failed: " << error;
        failing = true;
        if (handlers_.acceptFailed) handlers_.acceptFailed();
      }
      // Out of descriptors and the like: do not spin on it.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    LOG(INFO) << "onAccept " << address;
    failing = false;
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    if (!filter_(address)) {
      LOG(WARNING) << "command link: " << address << " is outside this computer's networks, closed";
      continue;
    }
    if (peer_) {
      const long long silentMs = NowMs() - peer_->takenMs;
      if (peer_->spoke || silentMs < firstCommandMs_) {
        LOG(WARNING) << "command link: " << address << " closed, a console is connected";
        continue;  // the socket closes with its last reference
      }
      // A peer that took the link and said nothing must not keep the consoles out.
      LOG(WARNING) << "command link: " << peer_->address << " sent no command in " << silentMs
                   << " ms, closed for " << address;
      peer_->Abort();
      std::thread last = std::move(receiveThread_);
      lock.unlock();
      if (last.joinable()) last.join();
      lock.lock();
      if (stopping_) return;
    }
    if (receiveThread_.joinable()) receiveThread_.join();  // the last console's, already ended
    peer->SetNoDelay();
    peer->SetOperationTimeout(kIdleWaitMs);
    peer->address = address;
    peer->takenMs = NowMs();
    peer_ = peer;
    if (handlers_.connected) handlers_.connected(address);
    receiveThread_ = platform::StartThread("station-link", [this, peer] { ReceiveThread(peer); });
  }
}

void CommandLink::ReceiveThread(std::shared_ptr<ConsoleSocket> peer) {
  teacherlink::CommandFramer framer;
  std::uint8_t buffer[4096];
  while (true) {
    const int n = peer->Receive(buffer, sizeof buffer);
    if (n < 0 && peer->LastError() == ETIMEDOUT) continue;  // a quiet console is still there
    if (n <= 0) break;
    bool flooded = false;
    for (std::string& text : framer.Feed(buffer, static_cast<std::size_t>(n))) {
      if (!peer->spoke && IsCommand(text)) peer->spoke = true;
      if (!Deliver(std::move(text))) {
        flooded = true;
        break;
      }
    }
    if (flooded) {
      LOG(WARNING) << "command link: " << peer->address << " sent more than " << kMaxWaitingTexts
                   << " texts before the station took them: closed as a flood";
      break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    if (peer_ == peer) peer_.reset();
    if (stopping_) return;
  }
  LOG(INFO) << "command link closed";
  if (handlers_.closed) handlers_.closed();
}

bool CommandLink::Deliver(std::string text) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    if (inbox_.size() >= kMaxWaitingTexts) return false;
    first = inbox_.empty();
    inbox_.push_back(std::move(text));
  }
  if (first && handlers_.textsWaiting) handlers_.textsWaiting();
  return true;
}

std::optional<std::string> CommandLink::TakeText() {
  std::lock_guard lock(mutex_);
  if (inbox_.empty()) return std::nullopt;
  std::string text = std::move(inbox_.front());
  inbox_.pop_front();
  return text;
}

void CommandLink::DropTexts() {
  std::lock_guard lock(mutex_);
  inbox_.clear();
}

bool CommandLink::SendText(std::string_view text) {
  std::shared_ptr<ConsoleSocket> peer;
  {
    std::lock_guard lock(mutex_);
    peer = peer_;
  }
  if (!peer) return false;
  std::string bytes(text);
  bytes.push_back('\0');
  if (peer->SendWithin(bytes.data(), bytes.size(), sendTimeoutMs_) == static_cast<int>(bytes.size())) {
    return true;
  }
  LOG(WARNING) << "command link: text not sent: " << peer->LastError();
  return false;
}

void CommandLink::Disconnect() {
  std::lock_guard lock(mutex_);
  if (peer_) peer_->Abort();
}

void CommandLink::Stop() {
  std::thread listen, receive;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (peer_) peer_->Abort();
    listener_.Abort();
    listen = std::move(listenThread_);
    receive = std::move(receiveThread_);
  }
  if (listen.joinable()) listen.join();
  if (receive.joinable()) receive.join();
  listener_.Close();
  std::lock_guard lock(mutex_);
  peer_.reset();
}

}  // namespace tutorstation
