/*
 * Plays a teacher station towards a console: one thread accepts a console and obeys its commands,
 * and a second, started on the preview command, connects back and sends encoded pictures. The
 * archive goes out from the command thread on a connection of its own. Counters and flags are
 * atomics, while mutex_ guards the received texts and the pointer to the live stream socket.
 * Changes a test may wait for are followed by Notify, which wakes the WaitFor methods.
 */
#include "TestStation.h"

#include <algorithm>
#include <chrono>

namespace station {

using namespace teacherlink;

TestStation::TestStation(StationOptions options) : options_(std::move(options)) {}

TestStation::~TestStation() {
  running_ = false;
  commandListener_.Abort();
  command_.Abort();
  if (commandThread_.joinable()) commandThread_.join();  // it may start the stream
  StopStream();
}

// The counters and flags change without the mutex, so taking it for a moment here keeps a change
// from falling between a waiter's check and its sleep, where the wake-up would be lost.
void TestStation::Notify() {
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

bool TestStation::Start(std::uint16_t port) {
  commandListener_.SetReuseAddress();
  if (!commandListener_.Create(port, SocketType::Stream, options_.address) ||
      !commandListener_.Listen(1)) {
    return false;
  }
  commandListener_.SetOperationTimeout(30000);
  commandThread_ = std::thread([this] { CommandThread(); });
  return true;
}

void TestStation::CommandThread() {
  while (running_) {
    std::string console;
    if (!commandListener_.Accept(command_, &console)) {
      if (commandListener_.LastError() == ETIMEDOUT) continue;
      return;
    }
    consoleConnected_ = true;
    stallAt_ = -1;  // a stall lasts one visit
    ServeConsole(console);
    command_.Close();
    consoleConnected_ = false;
  }
}

void TestStation::ServeConsole(const std::string& console) {
  // The short timeout makes the loop look at running_ about twice a second while the console is
  // silent.
  command_.SetOperationTimeout(500);
  std::uint8_t buffer[4096];
  while (running_) {
    const int n = command_.Receive(buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (command_.LastError() == ETIMEDOUT) continue;
      break;
    }
    const auto* end = std::find(buffer, buffer + n, std::uint8_t{0});
    const std::string text(reinterpret_cast<const char*>(buffer), end - buffer);
    {
      std::lock_guard lock(mutex_);
      receives_.push_back(text);
    }
    // Called with mutex_ released, so the callback may itself call Receives.
    if (options_.onReceive) options_.onReceive(text);
    Notify();
    const auto command = ParseCommand(buffer, static_cast<std::size_t>(n));
    if (!command) continue;
    switch (command->command) {
      case Command::StartPreview:
        std::this_thread::sleep_for(std::chrono::milliseconds(options_.previewDelayMs));
        StartStreaming(console);
        break;
      case Command::StartRecord:
        recordMode_ = command->recordMode;
        // With 40 packet messages sent and the option at 10, the stall begins at 50.
        if (options_.stallAfterRecordMessages >= 0)
          stallAt_ = packetsSent_ + options_.stallAfterRecordMessages;
        break;
      case Command::StopRecord:
        if (recordMode_ == 0) {
          SendArchive(console);
          const std::string over = EncodeCommand(Command::SendFileOver);
          command_.Send(over.data(), over.size());
        }
        break;
      default:
        break;
    }
  }
  // A console that left takes its stream with it.
  StopStream();
}

void TestStation::StartStreaming(const std::string& consoleAddress) {
  // The old thread must be joined first: assigning to a std::thread that is still joinable ends
  // the process.
  StopStream();
  // Set before the thread starts, or its loop could see false and end at once.
  streaming_ = true;
  streamEnded_ = false;
  streamThread_ = std::thread([this, consoleAddress] { StreamThread(consoleAddress); });
}

void TestStation::StopStream() {
  streaming_ = false;
  {
    // stream_ points at a local of StreamThread, which clears it under this mutex before the
    // socket is destroyed, so a pointer that is not null can be used here.
    std::lock_guard lock(mutex_);
    if (stream_ != nullptr) stream_->Abort();
  }
  // Joined without the mutex, which the stream thread needs to clear stream_.
  if (streamThread_.joinable()) streamThread_.join();
}

void TestStation::StreamThread(std::string consoleAddress) {
  CTimeOutSocket socket;
  {
    std::lock_guard lock(mutex_);
    stream_ = &socket;
  }
  StationEncoder encoder(options_.encoder);
  bool ok = encoder.ok() && socket.Create(0, SocketType::Stream, options_.address) &&
            socket.Connect(consoleAddress, options_.streamPort, 3000);
  if (ok) {
    socket.SetTimeOut(3000);
    const auto codec = EncodeCodecMessage(encoder.Record());
    ok = socket.Send(codec.data(), codec.size()) == static_cast<int>(codec.size());
  }
  std::vector<std::vector<std::uint8_t>> messages;
  // Paced by the clock, not by sleeps added up: the pictures' time keeps to the real time.
  auto due = std::chrono::steady_clock::now();
  while (ok && streaming_) {
    // Looked at between pictures, so a picture of several messages may pass the limit.
    // packetsSent_ runs on over all streams of the station.
    const bool stalled = (options_.stallAfterMessages >= 0 && packetsSent_ >= options_.stallAfterMessages) ||
                         (stallAt_ >= 0 && packetsSent_ >= stallAt_);
    if (stalled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // silent but connected
      continue;
    }
    messages.clear();
    if (!encoder.NextMessages(&messages)) break;
    for (const auto& message : messages) {
      if (socket.Send(message.data(), message.size()) != static_cast<int>(message.size())) {
        ok = false;
        break;
      }
      ++packetsSent_;
      Notify();
    }
    // At 50 ms, a picture that took 20 ms is followed by a sleep of 30; after a late one there is
    // no sleep, so the next ones catch up.
    due += std::chrono::milliseconds(options_.frameIntervalMs);
    std::this_thread::sleep_until(due);
  }
  {
    std::lock_guard lock(mutex_);
    stream_ = nullptr;
  }
  streamEnded_ = true;
  Notify();
}

void TestStation::SendArchive(const std::string& consoleAddress) {
  SSocket socket;
  if (socket.Create(0, SocketType::Stream, options_.address) &&
      socket.Connect(consoleAddress, options_.archivePort, 3000)) {
    // With an archive of 1000 bytes and 2000 announced, half of the promised bytes are sent before
    // the close.
    const std::uint64_t announced = options_.announcedSize >= 0
                                        ? static_cast<std::uint64_t>(options_.announcedSize)
                                        : options_.archive.size();
    const auto record = EncodeFindData({announced, options_.archiveName});
    bool ok = socket.Send(record.data(), record.size()) == static_cast<int>(record.size());
    for (std::size_t at = 0; ok && at < options_.archive.size(); at += kArchivePieceSize) {
      const std::size_t n = std::min(kArchivePieceSize, options_.archive.size() - at);
      ok = socket.Send(options_.archive.data() + at, n) == static_cast<int>(n);
    }
  }
  socket.Close();
  // Set after a failed connection or send too: it means the attempt is over, not that the archive
  // arrived.
  archiveDone_ = true;
  Notify();
}

std::vector<std::string> TestStation::Receives() const {
  std::lock_guard lock(mutex_);
  return receives_;
}

bool TestStation::WaitForReceives(std::size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return receives_.size() >= count; });
}

bool TestStation::WaitForPackets(int count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  // The end of the stream ends the wait early; the count, checked again, then decides, so 3
  // packets of a wanted 5 give false.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return packetsSent_ >= count || streamEnded_; }) &&
         packetsSent_ >= count;
}

bool TestStation::WaitForArchive(int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return bool(archiveDone_); });
}

}  // namespace station
