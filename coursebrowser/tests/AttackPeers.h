// Hostile peers of the course server for its tests and its bench: peers of one kind, each on a
// connection of its own that it opens again whenever the server ends it, all driven by one
// thread per kind; the kinds (readers of a byte at a time, heads that come a byte at a time,
// floods of ranges, holders of the largest media list); and that list.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"

namespace coursetest {

class Attack {
 public:
  struct Kind {
    int peers;
    std::string opening;  // sent on each new connection
    // One turn of a peer on its open connection: false when the connection is over.
    std::function<bool(platform::Socket&, long long ageMs)> turn;
    int receiveBuffer = 0;  // the kernel's, when set
  };

  Attack(int port, std::vector<Kind> kinds) : port_(port) {
    for (Kind& kind : kinds) threads_.emplace_back([this, kind = std::move(kind)] { Run(kind); });
  }
  ~Attack() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  Attack(const Attack&) = delete;
  Attack& operator=(const Attack&) = delete;
  int Opened() const { return opened_.load(); }

 private:
  struct Peer {
    platform::Socket socket;
    std::chrono::steady_clock::time_point since;
    bool open = false;
  };

  void Run(const Kind& kind) {
    std::vector<Peer> peers(static_cast<std::size_t>(kind.peers));
    while (!stop_) {
      for (Peer& peer : peers) {
        if (stop_) return;
        const auto now = std::chrono::steady_clock::now();
        if (peer.open) {
          const long long age = std::chrono::duration_cast<std::chrono::milliseconds>(now - peer.since).count();
          if (kind.turn(peer.socket, age)) continue;
          peer.socket.Close();
          peer.open = false;
        }
        if (!peer.socket.Open(platform::SocketKind::Stream)) continue;
        if (kind.receiveBuffer) peer.socket.SetReceiveBuffer(kind.receiveBuffer);
        if (!peer.socket.Connect("127.0.0.1", static_cast<std::uint16_t>(port_), 200) ||
            peer.socket.SendAll(kind.opening.data(), kind.opening.size(), 200) !=
                static_cast<int>(kind.opening.size())) {
          peer.socket.Close();
          continue;
        }
        peer.open = true;
        peer.since = now;
        ++opened_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  int port_;
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  std::vector<std::thread> threads_;
};

// Whether the server ended the connection; `keep` bytes of what came are read, at most.
inline bool Ended(platform::Socket& socket, std::size_t keep) {
  char buffer[64 * 1024];
  const int n = socket.Receive(buffer, std::min(keep, sizeof buffer), 0);
  return n == 0 || (n < 0 && socket.LastError() != ETIMEDOUT);
}

inline std::string HostOf(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// Ask for the 1 GiB file and take a byte a turn, connecting again every 1.5 s (so they are
// young: none has yet taken little for long).
inline Attack::Kind SlowReaders(int peers, int port) {
  return {peers, "GET /big.mp4 HTTP/1.1\r\n" + HostOf(port) + "\r\n",
          [](platform::Socket& s, long long ageMs) { return ageMs < 1500 && !Ended(s, 1); },
          /*receiveBuffer=*/4096};
}

// A head that never ends, a byte a turn, begun again every 1.5 s (so it is young).
inline Attack::Kind TrickledHeads(int peers) {
  return {peers, "GET /one.bin HTTP/1.1\r\nX-Slow: ", [](platform::Socket& s, long long ageMs) {
            return ageMs < 1500 && s.SendAll("a", 1, 100) == 1 && !Ended(s, 1);
          }};
}

// Sixteen 64 KiB ranges of the 1 GiB file a request, taken whole, the next asked at once.
inline Attack::Kind RangeFlood(int peers, int port) {
  std::string request = "GET /big.mp4 HTTP/1.1\r\n" + HostOf(port) + "Range: bytes=0-65535";
  for (int i = 1; i < 16; ++i) request += "," + std::to_string(i << 20) + "-" + std::to_string((i << 20) + 65535);
  request += "\r\n\r\n";
  return {peers, request, [request](platform::Socket& s, long long) {
            char buffer[64 * 1024];
            for (int i = 0; i < 64; ++i) {
              const int n = s.Receive(buffer, sizeof buffer, 0);
              if (n == 0 || (n < 0 && s.LastError() != ETIMEDOUT)) return false;
              if (n < 0) return s.SendAll(request.data(), request.size(), 100) > 0;
            }
            return true;
          }};
}

// Ask for /large/media.xml (LargestMediaList) and read nothing, connecting again every 1.5 s.
inline Attack::Kind ListHolders(int peers, int port) {
  return {peers, "GET /large/media.xml HTTP/1.1\r\n" + HostOf(port) + "\r\n",
          [](platform::Socket&, long long ageMs) { return ageMs < 1500; }, /*receiveBuffer=*/4096};
}

// The largest list that is rewritten, grown almost to its bound: 4 MiB of remote elements that
// each take a 40-byte local name (about 15 MB).
inline std::string AmplifiedMediaList() {
  std::string text = "<media><LocalVideo-filename>" + std::string(40, 'n') + "</LocalVideo-filename>";
  while (text.size() + 32 < (4u << 20)) text += "<RemoteVideo-filename/>";
  return text + "</media>";
}

}  // namespace coursetest
