/*
 * Turns datagrams into station addresses: Start binds the socket and hands it to a worker, whose
 * loop receives, decodes and passes each address to `heard_`. Start and Stop change the socket and
 * `heard_` only while no worker runs, so these have no lock. `heard_` must not call Stop, which
 * would make the worker join itself.
 */
#include "StationDiscovery.h"

#include <glog/logging.h>

#include <cerrno>
#include <chrono>

#include "crash/CrashReport.h"
#include "teacherlink/LinkWire.h"

namespace recordwindow {

std::string DiscoveredAddress(const std::uint8_t* data, int size) {
  // The size is tested first, so byte 4 is read only when the datagram has it.
  if (size != static_cast<int>(teacherlink::kDiscoverySize) || data[4] != 1) return {};
  return teacherlink::DecodeDiscovery(data, static_cast<std::size_t>(size)).value_or(std::string());
}

bool StationDiscovery::Start(std::uint16_t port, Heard heard) {
  LOG(INFO) << "CRecordDlg::ReceiveUdpThread";
  Stop();
  if (!socket_.Open(platform::SocketKind::Datagram)) {
    LOG(ERROR) << "socket error! error code is " << socket_.LastError();
    return false;
  }
  if (!socket_.Set(platform::SocketOption::Broadcast) || !socket_.Bind(port)) {
    LOG(ERROR) << "bind error! error code is " << socket_.LastError();
    socket_.Close();
    return false;
  }
  heard_ = std::move(heard);
  // Stop() above left the signal set; uncleared, it would end the new worker's loop at once.
  abort_.Clear();
  worker_ = StartCrashGuardedThread("udp-discovery", [this] { Run(); });
  return true;
}

void StationDiscovery::Stop() {
  abort_.Signal();
  if (worker_.joinable()) worker_.join();
  socket_.Close();
}

void StationDiscovery::Run() {
  while (!abort_.Signalled()) {
    // One byte to spare: a longer datagram cut to 8 bytes would pass the exact size test.
    std::uint8_t buffer[teacherlink::kDiscoverySize + 1];
    std::string sender;
    const int n = socket_.ReceiveFrom(buffer, sizeof buffer, &sender, 1000, &abort_);
    if (n < 0) {
      if (socket_.LastError() == ETIMEDOUT) continue;
      if (socket_.LastError() == ECANCELED) break;
      if (receiveErrors_.Pass()) {
        LOG(WARNING) << "recvfrom error! error code is " << socket_.LastError() << " ("
                     << receiveErrors_.count() << " so far)";
      }
      // Keeps an error that returns at once from spinning the loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      continue;
    }
    const std::string address = DiscoveredAddress(buffer, n);
    if (address.empty()) {
      // Anyone on the network can send these, by the hundred thousand.
      if (oddDatagrams_.Pass()) {
        LOG(WARNING) << "a datagram of " << n << " bytes from " << sender << " is no station's announcement ("
                     << oddDatagrams_.count() << " such datagrams so far)";
      }
      continue;
    }
    heard_(address, sender);
  }
}

}  // namespace recordwindow
