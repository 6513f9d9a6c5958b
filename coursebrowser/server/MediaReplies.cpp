#include "MediaReplies.h"

#include <vector>

namespace webserver {
namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

constexpr std::string_view kLocalOpen = "<LocalVideo-filename>";
constexpr std::string_view kLocalClose = "</LocalVideo-filename>";
constexpr std::string_view kRemoteOpen = "<RemoteVideo-filename>";
constexpr std::string_view kRemoteClose = "</RemoteVideo-filename>";
constexpr std::string_view kRemoteEmpty = "<RemoteVideo-filename/>";

struct Element {
  std::size_t begin = 0;  // of the opening tag
  std::size_t end = 0;    // past the closing tag
  std::string_view content;
};

std::vector<Element> LocalElements(std::string_view text) {
  std::vector<Element> found;
  std::size_t from = 0;
  while (true) {
    const std::size_t open = text.find(kLocalOpen, from);
    if (open == std::string_view::npos) break;
    const std::size_t contentBegin = open + kLocalOpen.size();
    const std::size_t close = text.find(kLocalClose, contentBegin);
    if (close == std::string_view::npos) break;  // not complete: not a source
    found.push_back({open, close + kLocalClose.size(),
                     text.substr(contentBegin, close - contentBegin)});
    from = close + kLocalClose.size();
  }
  return found;
}

// The next remote element at or after `from`: either form; `end` past it.
bool NextRemote(std::string_view text, std::size_t from, Element* remote) {
  const std::size_t open = text.find(kRemoteOpen, from);
  const std::size_t empty = text.find(kRemoteEmpty, from);
  if (empty != std::string_view::npos && (open == std::string_view::npos || empty < open)) {
    *remote = {empty, empty + kRemoteEmpty.size(), {}};
    return true;
  }
  if (open == std::string_view::npos) return false;
  const std::size_t close = text.find(kRemoteClose, open + kRemoteOpen.size());
  if (close == std::string_view::npos) return false;
  *remote = {open, close + kRemoteClose.size(), {}};
  return true;
}

}  // namespace

MediaReply MediaReplyFor(std::string_view path) {
  if (EndsWith(path, ".wmv")) return MediaReply::kAsx;
  if (EndsWith(path, ".rm") || EndsWith(path, ".rmvb")) return MediaReply::kReal;
  return MediaReply::kNone;
}

std::string AsxPlaylist(std::string_view localPath) {
  return "<ASX version=\"3.0\">\r\n<ENTRY>\r\n<REF HREF=\"" + XmlEscape(localPath) +
         "\"/>\r\n</ENTRY>\r\n</ASX>";
}

std::string RealMetafile(std::string_view localPath) {
  return "File://" + std::string(localPath);
}

std::string RewriteMediaXml(std::string_view text) {
  const std::vector<Element> locals = LocalElements(text);
  if (locals.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  Element remote;
  while (NextRemote(text, copied, &remote)) {
    // The nearest local element that ends before this one begins, else the first after it.
    const Element* source = nullptr;
    for (const Element& local : locals) {
      if (local.end <= remote.begin) source = &local;
    }
    if (!source) {
      for (const Element& local : locals) {
        if (local.begin >= remote.end) {
          source = &local;
          break;
        }
      }
    }
    out.append(text.substr(copied, remote.begin - copied));
    if (source) {
      out.append(kRemoteOpen).append(source->content).append(kRemoteClose);
    } else {
      out.append(text.substr(remote.begin, remote.end - remote.begin));
    }
    copied = remote.end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace webserver
