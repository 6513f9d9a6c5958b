/*
 * Opens the command link to a station, sends commands spaced in time, and closes the link in
 * order.
 */
#include "ClientSocket.h"

#include <thread>

#include <glog/logging.h>

namespace recording {

bool CClientSocket::ConnectStation(const std::string& address, std::uint16_t port, int timeoutMs) {
  LOG(INFO) << "CRecordDlg::CmdConnect";
  // Runs before the arguments are checked, so a refused port or address still ends the previous
  // link.
  Close();
  std::uint32_t host = 0;
  if (port < 1024 || !teacherlink::ParseIPv4(address, &host)) return false;
  if (!Socket(teacherlink::SocketType::Stream) || !SetNoDelay() ||
      !Connect(address, port, timeoutMs)) {
    LOG(WARNING) << "连接失败 IP:" << address << " Port:" << port << ",reason is " << LastError();
    Close();
    return false;
  }
  LOG(INFO) << "连接成功 IP:" << address << " Port:" << port;
  return true;
}

void CClientSocket::Close() { socket_.CloseInOrder(kCloseWaitMs); }

bool CClientSocket::SendCommand(teacherlink::Command command, int recordMode) {
  if (!IsOpen()) return false;
  // Blocks the calling thread for what is left of the gap: a command 40 ms after the last one
  // waits 110 ms.
  const auto due = lastSend_ + std::chrono::milliseconds(kCommandGapMs);
  if (std::chrono::steady_clock::now() < due) std::this_thread::sleep_until(due);
  const std::string bytes = teacherlink::EncodeCommand(command, recordMode);
  const bool sent = Send(bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
  // Taken after the send and for a failed one too, so the gap counts from the end of the last
  // attempt.
  lastSend_ = std::chrono::steady_clock::now();
  LOG(INFO) << "command " << teacherlink::CommandText(command) << (sent ? " sent" : " not sent");
  return sent;
}

}  // namespace recording
