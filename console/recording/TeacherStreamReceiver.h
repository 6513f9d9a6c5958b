// The console's end of the teacher stream: the listener, the accept of the station's connection,
// the codec message that opens the stream, the receive thread that fills the byte FIFO, and the
// parser that takes one packet message at a time out of it.
//
// Threads: the caller's thread sets the link up (Listen, AcceptStation); the receive thread is
// the only writer of the ring; the caller's reader thread (the recorder's video thread) is the
// only reader. A broken or stalled stream, or a message that does not parse, is one link error,
// reported once through the callback given to StartReceiving (it must only post, never block).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "StreamRing.h"
#include "teacherlink/LinkWire.h"
#include "teacherlink/Sockets.h"

namespace recording {

struct StreamLinkLimits {
  int acceptTimeoutMs = 10000;   // the station connects about one second after the command
  int receiveTimeoutMs = 3000;   // a stream without data for this long is broken
  std::size_t maxMessage = 0;    // 0: the setting (teacherlink::MaxStreamMessage)
};

// One 'p' message: its packet record and its E + P data bytes.
struct StreamPacket {
  teacherlink::PacketRecord record;
  std::vector<std::uint8_t> data;
};

class CTeacherStreamReceiver {
 public:
  static constexpr std::size_t kReceiveSize = 102400;

  explicit CTeacherStreamReceiver(StreamLinkLimits limits = {});
  ~CTeacherStreamReceiver();
  CTeacherStreamReceiver(const CTeacherStreamReceiver&) = delete;
  CTeacherStreamReceiver& operator=(const CTeacherStreamReceiver&) = delete;

  // Opens the listener on every address. Done before the station is told to stream, because it
  // connects once and does not retry. 0, or 40002 (socket), 40003 (bind), 40005 (listen).
  int Listen(std::uint16_t port);
  std::uint16_t ListeningPort() const { return listener_.LocalPort(); }
  bool IsListening() const { return listener_.IsOpen(); }

  // Waits for the station at `stationAddress` (other peers are refused) and reads its codec
  // message: exactly 1004 bytes, header then record, whatever TCP joins or splits. 0, 40006 (no
  // connection in time) or 40007 (not a codec message, or a record the console cannot take).
  int AcceptStation(const std::string& stationAddress, teacherlink::CodecRecord* codec);

  // Starts the receive thread after a successful AcceptStation.
  void StartReceiving(std::function<void()> onLinkError);

  enum class ReadResult { Packet, None, Broken };
  // The next complete packet message. None while it has not fully arrived; Broken once the
  // stream is broken and no complete message is left (then for good), or at a bad message.
  ReadResult ReadPacket(StreamPacket* packet);

  bool IsBroken() const { return broken_; }

  // Makes a wait for the station, or for data, end at once; any thread may call it.
  void Abort();

  // Ends the receive thread, closes both sockets and empties the ring. Safe to call again.
  void CloseDataLink();

  // The user text of the last set-up failure ("Socket绑定失败: 98", "接收失败", ...).
  const std::string& LastErrorText() const { return errorText_; }

 private:
  int Fail(int code, const std::string& text);
  void ReceiveDataThread();
  void LinkError(const char* why);

  StreamLinkLimits limits_;
  std::size_t maxMessage_;
  teacherlink::CTimeOutSocket listener_;
  teacherlink::CTimeOutSocket stream_;
  CStreamRing ring_;
  std::thread receiver_;
  std::atomic<bool> running_{false};
  std::atomic<bool> broken_{false};      // a link error was reported
  std::atomic<bool> badMessage_{false};  // the parser stopped at a message it cannot take
  std::function<void()> onLinkError_;
  std::string errorText_;
};

}  // namespace recording
