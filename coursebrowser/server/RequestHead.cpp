/*
 * Parses a request's head from the bytes received so far. A first pass looks for the blank line
 * that ends the head and refuses forbidden bytes and excess length on the way; only then are the
 * request line and the fields split and checked. Nothing is kept between calls, so an incomplete
 * head is scanned again from its beginning when more bytes are there. The caller's head is written
 * only on success, and a refusal carries the HTTP status to answer with.
 */
#include "RequestHead.h"

#include "AsciiText.h"

namespace webserver {
namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (!IsTokenChar(c)) return false;
  return true;
}

HeadParse Refuse(int status) { return {HeadStatus::kRefused, 0, status}; }

// "HTTP/1.0" and "HTTP/1.1" are read; another well-formed version is 505, anything else 400.
int ReadVersion(std::string_view text, int* minor) {
  if (text.size() != 8 || text.substr(0, 5) != "HTTP/" || text[6] != '.') return 400;
  const char major = text[5], digit = text[7];
  if (major < '0' || major > '9' || digit < '0' || digit > '9') return 400;
  if (major != '1' || digit > '1') return 505;
  *minor = digit - '0';
  return 0;
}

// The request target: visible ASCII or bytes above it, never a blank or a control byte.
bool IsTargetText(std::string_view text) {
  if (text.empty()) return false;
  // The bytes must be read as unsigned: as signed char, those above ASCII would be negative and
  // fail the test for blanks.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

bool IsFieldValueText(std::string_view text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// The flags are only ever set, not cleared, so several Connection fields add up as if they were
// one list.
bool ReadConnection(std::string_view value, bool* close, bool* keepAlive) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view item = TrimBlanks(value.substr(0, comma));
    if (EqualsNoCase(item, "close")) *close = true;
    if (EqualsNoCase(item, "keep-alive")) *keepAlive = true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace

HeadParse ParseRequestHead(std::string_view bytes, const HeadLimits& limits, RequestHead& head) {
  // Blank lines before a request are skipped (RFC 9112 2.2).
  std::size_t start = 0;
  while (bytes.size() - start >= 2 && bytes[start] == '\r' && bytes[start + 1] == '\n') start += 2;

  // Bytes that are never allowed are refused as soon as they arrive.
  std::size_t end = std::string_view::npos;
  for (std::size_t i = start; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\0') return Refuse(400);
    if (c == '\n' && (i == start || bytes[i - 1] != '\r')) return Refuse(400);  // a bare LF
    // A CR that is the last byte so far is let through, since its LF may come with the next bytes.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n') return Refuse(400);
    // Each LF has been checked to follow a CR, so an LF two bytes back means that the last four
    // bytes are CR LF CR LF.
    if (c == '\n' && i >= start + 3 && bytes[i - 2] == '\n') {
      end = i + 1;
      break;
    }
    // Tested after the end of the head, so a head of exactly maxBytes still passes. Skipped blank
    // lines count toward the limit, since i runs from the start of the buffer.
    if (i + 1 >= limits.maxBytes) return Refuse(431);
  }
  // The size matters here only when the buffer holds nothing but blank lines, because the loop
  // above has then not run at all.
  if (end == std::string_view::npos) {
    return bytes.size() >= limits.maxBytes ? Refuse(431) : HeadParse{};
  }

  // Only the closing blank line is cut off: "GET / HTTP/1.1", "Host: a" and the blank line make 27
  // bytes, of which 25 remain. So nextLine finds a CRLF as long as text is not empty.
  std::string_view text = bytes.substr(start, end - start - 2);  // each line keeps its CRLF
  auto nextLine = [&text]() {
    const std::size_t eol = text.find("\r\n");
    const std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol + 2);
    return line;
  };

  // Request line: method SP target SP version, single blanks.
  const std::string_view requestLine = nextLine();
  const std::size_t sp1 = requestLine.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos)
    return Refuse(400);
  const std::string_view method = requestLine.substr(0, sp1);
  const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  if (!IsToken(method) || !IsTargetText(target)) return Refuse(400);
  RequestHead parsed;
  if (const int status = ReadVersion(requestLine.substr(sp2 + 1), &parsed.minorVersion))
    return Refuse(status);
  parsed.method = method;
  parsed.target = target;

  bool close = false, keepAlive = false, rangeTwice = false, ifRangeTwice = false;
  int fields = 0;
  while (!text.empty()) {
    const std::string_view line = nextLine();
    if (++fields > limits.maxFields) return Refuse(431);
    // front() needs a line that is not empty, and an empty one would already have ended the head
    // in the scan.
    if (line.front() == ' ' || line.front() == '\t') return Refuse(400);  // folded line
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Refuse(400);
    const std::string_view name = line.substr(0, colon);  // no blank before the colon
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (!IsToken(name) || !IsFieldValueText(value)) return Refuse(400);

    if (EqualsNoCase(name, "Host")) {
      if (parsed.host) return Refuse(400);
      parsed.host = std::string(value);
    } else if (EqualsNoCase(name, "Content-Length")) {
      // No request we answer has a body; one announced could not be told from the next head.
      if (value != "0") return Refuse(400);
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
      return Refuse(400);
    } else if (EqualsNoCase(name, "Range")) {
      // A repeated Range does not refuse the request; it is noted here and dropped after the loop,
      // as if none had been sent.
      rangeTwice = rangeTwice || parsed.range.has_value();
      parsed.range = std::string(value);
    } else if (EqualsNoCase(name, "If-Range")) {
      ifRangeTwice = ifRangeTwice || parsed.ifRange.has_value();
      parsed.ifRange = std::string(value);
    } else if (EqualsNoCase(name, "Connection")) {
      ReadConnection(value, &close, &keepAlive);
    }
  }
  if (parsed.minorVersion == 1 && !parsed.host) return Refuse(400);  // RFC 9112 3.2
  if (rangeTwice) parsed.range.reset();
  // Unlike Range, a repeated If-Range stays present, so it can still be told from a request
  // without one.
  if (ifRangeTwice) parsed.ifRange = std::string();
  // "close" wins over "keep-alive" when both are sent; without either, 1.1 stays open and 1.0
  // closes.
  parsed.keepAlive = !close && (parsed.minorVersion == 1 || keepAlive);
  head = std::move(parsed);
  // end counts from the start of bytes, skipped blank lines included, so whatever follows it
  // belongs to the next request.
  return {HeadStatus::kComplete, end, 0};
}

}  // namespace webserver
