// One reply as the connection sends it: the head, then body pieces that are either bytes in
// memory or spans of one open file (sent by sendfile, never read into memory).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ReplyBudget.h"
#include "platform/open_file.h"

namespace webserver {

struct BodyPiece {
  std::string bytes;  // sent as they are, when the piece is not a file span
  bool fromFile = false;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Reply {
  int status = 200;
  std::vector<BodyPiece> pieces;  // pieces[0] is the head
  std::unique_ptr<platform::OpenFile> file;
  bool closeAfter = false;
  std::uint64_t bodyLength = 0;  // what Content-Length announced (sent only for GET)
  ReplyBudget::Share held;       // of the server's budget, for bytes made in memory
};

// Builds a reply's head field by field, with the fields every reply carries.
class ReplyHead {
 public:
  ReplyHead(int status, bool keepAlive, int minorVersion);
  ReplyHead& Field(std::string_view name, std::string_view value);
  // The head with Content-Length and the connection fields, ending in the blank line.
  std::string Finish(std::uint64_t contentLength) const;

 private:
  std::string text_;
  bool keepAlive_;
  int minorVersion_;
};

std::string_view ReasonPhrase(int status);

}  // namespace webserver
