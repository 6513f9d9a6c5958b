/*
 * A link runs in order: Listen, AcceptStation, StartReceiving, repeated ReadPacket, then
 * CloseDataLink. Bytes go from stream_ through ring_ to the parser, which takes a message only
 * once it is complete. The receive thread and the reader share ring_ and broken_; either may find
 * the link broken, and broken_ lets just the first report it.
 */
#include "TeacherStreamReceiver.h"

#include <cerrno>
#include <cstring>

#include <glog/logging.h>

#include "LinkListener.h"
#include "media/RecordError.h"
#include "platform/thread.h"
#include "teacherlink/LinkSettings.h"

namespace recording {

using namespace teacherlink;

CTeacherStreamReceiver::CTeacherStreamReceiver(StreamLinkLimits limits)
    : limits_(limits),
      maxMessage_(limits.maxMessage > 0 ? limits.maxMessage : MaxStreamMessage()),
      // Room for the largest message plus one receive, so a message that has begun to arrive
      // can always complete: the writer never waits on a reader that waits on the writer.
      ring_(maxMessage_ + kReceiveSize) {}

CTeacherStreamReceiver::~CTeacherStreamReceiver() { CloseDataLink(); }

int CTeacherStreamReceiver::Fail(int code, const std::string& text) {
  errorText_ = text;
  LOG(ERROR) << "CODE:" << code << ", " << text;
  return code;
}

int CTeacherStreamReceiver::Listen(std::uint16_t port) {
  LOG(INFO) << "CTelAVRecorder::InitDataLink";
  CloseDataLink();
  errorText_.clear();
  // A small window, so a station streaming to a console that stopped reading soon sees its
  // bytes wait and ends the stream.
  return OpenLinkListener(listener_, port, &errorText_, kStreamWindowBytes);
}

int CTeacherStreamReceiver::AcceptStation(const std::string& stationAddress, CodecRecord* codec) {
  if (!listener_.IsOpen()) return Fail(kSocketListenFailed, "Socket监听失败: " + std::to_string(EBADF));
  stream_.Close();
  // CloseDataLink leaves both flags alone, so a new link must reset them before its threads read
  // them.
  broken_ = false;
  badMessage_ = false;
  LOG(INFO) << "m_Serversock.Accept_before";
  listener_.SetOperationTimeout(limits_.acceptTimeoutMs);
  if (!listener_.AcceptFrom(stream_, stationAddress)) {
    const int error = listener_.LastError();
    listener_.Close();
    return Fail(kSocketNoAnswer, "Socket监听失败: " + std::to_string(error));
  }
  LOG(INFO) << "m_Serversock.Accept_after";
  stream_.SetTimeOut(limits_.receiveTimeoutMs);

  std::uint8_t message[kCodecMessageSize];
  if (stream_.ReceiveAll(message, kHeaderSize) != static_cast<int>(kHeaderSize)) {
    // This closes the listener too, so another attempt has to begin with Listen.
    CloseDataLink();
    return Fail(kTeacherReceiveFailed, "接收失败");
  }
  const StreamHeader header = DecodeHeader(message);
  if (header.type != kTypeCodec || header.tag != kTag ||
      header.total != static_cast<std::int32_t>(kCodecMessageSize)) {
    LOG(ERROR) << "codec message header: type " << int(header.type) << ", total " << header.total;
    CloseDataLink();
    return Fail(kTeacherReceiveFailed, "接收失败");
  }
  if (stream_.ReceiveAll(message + kHeaderSize, kCodecRecordSize) !=
      static_cast<int>(kCodecRecordSize)) {
    CloseDataLink();
    return Fail(kTeacherReceiveFailed, "接收失败");
  }
  const CodecRecord record = DecodeCodecRecord(message + kHeaderSize);
  // *codec is written only past this check; a failed accept leaves the caller's record unchanged.
  if (const std::string why = ValidateCodecRecord(record); !why.empty()) {
    LOG(ERROR) << "codec record refused: " << why;
    CloseDataLink();
    return Fail(kTeacherReceiveFailed, "接收codeceContext失败");
  }
  *codec = record;
  return 0;
}

void CTeacherStreamReceiver::StartReceiving(std::function<void()> onLinkError) {
  onLinkError_ = std::move(onLinkError);
  // The ring and running_ are made ready before the thread exists; with running_ still false its
  // loop could end at once.
  ring_.Clear();
  running_ = true;
  receiver_ = platform::StartThread("tel-recv", [this] { ReceiveDataThread(); });
}

void CTeacherStreamReceiver::ReceiveDataThread() {
  LOG(INFO) << "ReceiveDataThread";
  std::vector<std::uint8_t> buffer(kReceiveSize);
  while (running_) {
    const int n = stream_.Receive(buffer.data(), buffer.size());
    // Tested before n <= 0, so a deliberate close is not reported as a link error.
    if (!running_ || (n < 0 && stream_.LastError() == ECANCELED)) break;  // closing
    if (n <= 0) {
      LOG(WARNING) << "receive size <=0, error " << (n == 0 ? 0 : stream_.LastError());
      LinkError(n == 0 ? "the station closed the stream" : "no data in time");
      break;
    }
    // Waits while the reader is behind; no bytes are taken from the socket meanwhile, which holds
    // the station back.
    if (!ring_.Write(buffer.data(), static_cast<std::size_t>(n))) break;  // stopped
  }
}

CTeacherStreamReceiver::ReadResult CTeacherStreamReceiver::ReadPacket(StreamPacket* packet) {
  if (badMessage_) return ReadResult::Broken;
  // After the receive side broke, the messages already in the ring are still given out: they
  // are the last pictures of a recording the window is about to stop.
  const ReadResult none = broken_ ? ReadResult::Broken : ReadResult::None;
  std::uint8_t head[kPacketPrefixSize];
  // broken_ was read before this Peek: once the receive thread has set it, its last Write is done,
  // so no late message is missed.
  if (!ring_.Peek(0, head, kHeaderSize)) return none;
  const StreamHeader header = DecodeHeader(head);
  // A negative total fails the signed comparison before the cast could make it huge; the upper
  // bound keeps a message within the ring's capacity.
  if (header.type != kTypePacket || header.tag != kTag ||
      header.total < static_cast<std::int32_t>(kPacketPrefixSize) ||
      static_cast<std::size_t>(header.total) > maxMessage_) {
    // The stream has no marker to find the next message on: it is broken from here.
    LOG(ERROR) << "接收数据错误: type " << int(header.type) << ", tag " << int(header.tag)
               << ", total " << header.total;
    badMessage_ = true;
    LinkError("bad message header");
    return ReadResult::Broken;
  }
  const std::size_t total = static_cast<std::size_t>(header.total);
  if (ring_.Size() < total) return none;
  ring_.Peek(kHeaderSize, head + kHeaderSize, kPacketRecordSize);
  packet->record = DecodePacketRecord(head + kHeaderSize);
  packet->data.resize(total - kPacketPrefixSize);
  ring_.Peek(kPacketPrefixSize, packet->data.data(), packet->data.size());
  ring_.Consume(total);
  return ReadResult::Packet;
}

void CTeacherStreamReceiver::LinkError(const char* why) {
  if (broken_.exchange(true)) return;
  LOG(WARNING) << "CTelAVRecorder::LinkError: " << why;
  // Runs on whichever thread found the fault: the receive thread, or the one calling ReadPacket.
  if (onLinkError_) onLinkError_();
}

void CTeacherStreamReceiver::Abort() {
  listener_.Abort();
  stream_.Abort();
}

void CTeacherStreamReceiver::CloseDataLink() {
  // Cleared first, so the receive thread takes the abort for a closing. Abort ends a blocked
  // receive and Stop a blocked Write; without both, the join could hang. The link error callback
  // must not call this, as the receive thread would join itself.
  running_ = false;
  stream_.Abort();
  ring_.Stop();
  if (receiver_.joinable()) receiver_.join();
  stream_.Close();
  // Lifts the abort so that Listen, which calls this method first, can use the sockets again.
  stream_.ClearAbort();
  listener_.Close();
  listener_.ClearAbort();
  // Comes after the join, because Clear lets writes in again.
  ring_.Clear();
}

}  // namespace recording
