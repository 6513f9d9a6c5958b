// A teacher station for tests, speaking the link from a loopback address: it listens for the
// console's command link, streams its encoded screen on "CMD<START_PREVIEW>", and sends its
// archive after "CMD<STOP_RECORD>" in record mode 0. Options let it misbehave on purpose.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StationEncoder.h"
#include "teacherlink/LinkWire.h"
#include "teacherlink/Sockets.h"

namespace station {

struct StationOptions {
  std::string address = "127.0.0.1";  // the station's own address: every connection leaves it
  std::uint16_t streamPort = 0;        // the console's ports (tests use free ones)
  std::uint16_t archivePort = 0;
  int previewDelayMs = 100;            // a real station waits 1000 ms after the command
  int frameIntervalMs = 50;            // pacing of the encoded pictures
  EncoderOptions encoder;
  int stallAfterMessages = -1;         // >= 0: stop sending after that many packet messages
  int stallAfterRecordMessages = -1;   // >= 0: as above, counted from "CMD<START_RECORD>"
  std::vector<std::uint8_t> archive;   // the body of "RecordFile.zip"
  std::int64_t announcedSize = -1;     // -1: the archive's size; more makes it close early
  std::string archiveName = "RecordFile.zip";
  // Each receive on the command link as it is read (on the command thread).
  std::function<void(const std::string&)> onReceive;
};

class TestStation {
 public:
  explicit TestStation(StationOptions options);
  ~TestStation();
  TestStation(const TestStation&) = delete;
  TestStation& operator=(const TestStation&) = delete;

  // Listens for the command link on the station's address and `port` (0: a free one). After a
  // console leaves, the station listens again, as a real one does.
  bool Start(std::uint16_t port = 0);
  // Whether a console's command link is open (a real station is silent on the network then).
  bool ConsoleConnected() const { return consoleConnected_; }
  std::uint16_t CommandPort() const { return commandListener_.LocalPort(); }

  // Connects to the console's stream port and streams until StopStream or a failed send.
  void StartStreaming(const std::string& consoleAddress);
  void StopStream();

  // Each receive on the command link, as the station reads it (up to its first NUL).
  std::vector<std::string> Receives() const;
  bool WaitForReceives(std::size_t count, int timeoutMs) const;
  int PacketMessagesSent() const { return packetsSent_; }
  bool WaitForPackets(int count, int timeoutMs) const;
  bool StreamEnded() const { return streamEnded_; }
  bool ArchiveDone() const { return archiveDone_; }
  bool WaitForArchive(int timeoutMs) const;

 private:
  void CommandThread();
  void ServeConsole(const std::string& console);
  void StreamThread(std::string consoleAddress);
  void SendArchive(const std::string& consoleAddress);
  void Notify();

  StationOptions options_;
  teacherlink::CTimeOutSocket commandListener_;
  teacherlink::CTimeOutSocket command_;
  std::thread commandThread_;
  std::thread streamThread_;
  std::atomic<bool> running_{true};
  std::atomic<bool> streaming_{false};
  std::atomic<bool> streamEnded_{false};
  std::atomic<bool> archiveDone_{false};
  std::atomic<int> packetsSent_{0};
  std::atomic<int> stallAt_{-1};
  std::atomic<bool> consoleConnected_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> receives_;
  int recordMode_ = 1;
  teacherlink::CTimeOutSocket* stream_ = nullptr;  // while streaming, for StopStream
};

}  // namespace station
