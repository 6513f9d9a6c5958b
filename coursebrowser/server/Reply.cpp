/*
 * Builds a reply's head as one growing string: the constructor writes the status line, Server and
 * Date, Field appends in call order, and Finish closes a copy, so the builder itself stays
 * unfinished.
 */
#include "Reply.h"

#include "HttpDate.h"

namespace webserver {

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

// The status line says HTTP/1.1 even to a 1.0 client; minorVersion only decides the Connection
// field in Finish.
ReplyHead::ReplyHead(int status, bool keepAlive, int minorVersion)
    : keepAlive_(keepAlive), minorVersion_(minorVersion) {
  text_.reserve(512);
  text_ += "HTTP/1.1 ";
  text_ += std::to_string(status);
  text_ += ' ';
  text_ += ReasonPhrase(status);
  text_ += "\r\nServer: LessonBrowser\r\nDate: ";
  text_ += CurrentHttpDate();
  text_ += "\r\n";
}

ReplyHead& ReplyHead::Field(std::string_view name, std::string_view value) {
  text_.append(name).append(": ").append(value).append("\r\n");
  return *this;
}

std::string ReplyHead::Finish(std::uint64_t contentLength) const {
  std::string head = text_;
  head += "Content-Length: ";
  head += std::to_string(contentLength);
  head += "\r\n";
  // HTTP/1.1 connections stay open unless told otherwise, so keep-alive is spelled out only for a
  // 1.0 client.
  if (!keepAlive_)
    head += "Connection: close\r\n";
  else if (minorVersion_ == 0)
    head += "Connection: keep-alive\r\n";
  head += "\r\n";
  return head;
}

}  // namespace webserver
