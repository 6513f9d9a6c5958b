// A raw HTTP/1.1 client for the server's tests: sends bytes exactly as given and reads one
// reply at a time (head, then the body by Content-Length), with bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>

#include "platform/net/socket.h"

namespace coursetest {

struct HttpReply {
  int status = 0;
  std::string head;
  std::map<std::string, std::string> fields;  // names in lower case
  std::string body;                           // at most the bytes the reader asked for
  std::uint64_t contentLength = 0;

  std::string Field(const std::string& name) const {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string("<none>") : it->second;
  }
};

class RawClient {
 public:
  explicit RawClient(int port, const std::string& address = "127.0.0.1") {
    connected_ = socket_.Connect(address, static_cast<std::uint16_t>(port), 2000);
  }
  bool Connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    return socket_.SendAll(bytes.data(), bytes.size(), 2000) == static_cast<int>(bytes.size());
  }

  // The next reply; `headOnly` for a HEAD request (no body follows whatever the length);
  // `maxBody` keeps only that many body bytes and gives up the connection's framing.
  std::optional<HttpReply> Read(bool headOnly = false, std::uint64_t maxBody = UINT64_MAX,
                                int timeoutMs = 5000) {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(timeoutMs)) return std::nullopt;
    }
    HttpReply reply;
    reply.head = buffer_.substr(0, end + 4);
    buffer_.erase(0, end + 4);
    reply.status = std::atoi(reply.head.substr(9, 3).c_str());
    std::size_t line = reply.head.find("\r\n") + 2;
    while (line < end) {
      const std::size_t eol = reply.head.find("\r\n", line);
      const std::string text = reply.head.substr(line, eol - line);
      const std::size_t colon = text.find(':');
      std::string name = text.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(reply.fields.count(name), 0u) << "field twice: " << name;
      reply.fields[name] = text.substr(text.find_first_not_of(' ', colon + 1));
      line = eol + 2;
    }
    reply.contentLength = std::stoull(reply.Field("content-length") == "<none>" ? "0" : reply.Field("content-length"));
    if (headOnly) return reply;
    const std::uint64_t wanted = std::min(reply.contentLength, maxBody);
    while (buffer_.size() < wanted) {
      if (!Fill(timeoutMs)) return std::nullopt;
    }
    reply.body = buffer_.substr(0, wanted);
    buffer_.erase(0, wanted);
    return reply;
  }

  // True when the server closes the connection within the time (data before it is dropped).
  bool Closed(int timeoutMs) {
    char scratch[4096];
    while (true) {
      const int n = socket_.Receive(scratch, sizeof scratch, timeoutMs);
      if (n == 0) return true;
      if (n < 0) return socket_.LastError() != ETIMEDOUT;
    }
  }

  // Reads and throws away `count` bytes (a large body), false on a short read.
  bool Discard(std::uint64_t count, int timeoutMs = 10000) {
    const std::uint64_t buffered = std::min<std::uint64_t>(count, buffer_.size());
    buffer_.erase(0, buffered);
    count -= buffered;
    static thread_local char scratch[1 << 16];
    while (count > 0) {
      const int n = socket_.Receive(scratch, std::min<std::uint64_t>(count, sizeof scratch), timeoutMs);
      if (n <= 0) return false;
      count -= static_cast<std::uint64_t>(n);
    }
    return true;
  }

 private:
  bool Fill(int timeoutMs) {
    char chunk[65536];
    const int n = socket_.Receive(chunk, sizeof chunk, timeoutMs);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  platform::Socket socket_;
  bool connected_ = false;
  std::string buffer_;
};

// One request on its own connection: `method target` with Host and the extra fields.
inline std::optional<HttpReply> Request(int port, const std::string& method, const std::string& target,
                                        const std::string& fields = {},
                                        std::uint64_t maxBody = UINT64_MAX) {
  RawClient client(port);
  if (!client.Connected()) return std::nullopt;
  client.Send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
              "\r\n" + fields + "\r\n");
  return client.Read(method == "HEAD", maxBody);
}

}  // namespace coursetest
