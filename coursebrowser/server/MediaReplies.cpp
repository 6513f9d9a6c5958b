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

// The remote elements in order, either form; one forward pass over the text.
std::vector<Element> RemoteElements(std::string_view text) {
  std::vector<Element> found;
  std::size_t open = text.find(kRemoteOpen);
  std::size_t empty = text.find(kRemoteEmpty);
  while (true) {
    if (empty != std::string_view::npos && (open == std::string_view::npos || empty < open)) {
      found.push_back({empty, empty + kRemoteEmpty.size(), {}});
    } else if (open != std::string_view::npos) {
      const std::size_t close = text.find(kRemoteClose, open + kRemoteOpen.size());
      if (close == std::string_view::npos) break;
      found.push_back({open, close + kRemoteClose.size(), {}});
    } else {
      break;
    }
    // Each search resumes past the element just taken, so no byte is looked at twice.
    const std::size_t from = found.back().end;
    if (open != std::string_view::npos && open < from) open = text.find(kRemoteOpen, from);
    if (empty != std::string_view::npos && empty < from) empty = text.find(kRemoteEmpty, from);
  }
  return found;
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

std::optional<std::string> RewriteMediaXml(std::string_view text, std::size_t maxBytes) {
  const std::vector<Element> locals = LocalElements(text);
  if (locals.empty()) {
    if (text.size() > maxBytes) return std::nullopt;
    return std::string(text);
  }
  const std::vector<Element> remotes = RemoteElements(text);
  // Hands the rewritten text to `emit` piece by piece: once to measure it, once to build it,
  // so the reply is allocated once at its size.
  auto rewrite = [&](auto&& emit) {
    std::size_t copied = 0;
    std::size_t next = 0;  // the first local element not yet wholly before the current remote one
    for (const Element& remote : remotes) {
      // Both lists are in text order: the nearest local element before this remote one, else
      // the first after it, is found by moving forward only.
      while (next < locals.size() && locals[next].end <= remote.begin) ++next;
      const Element* source = nullptr;
      if (next > 0) {
        source = &locals[next - 1];
      } else {
        for (std::size_t i = next; i < locals.size() && !source; ++i)
          if (locals[i].begin >= remote.end) source = &locals[i];
      }
      if (!emit(text.substr(copied, remote.begin - copied))) return false;
      if (source ? !emit(kRemoteOpen) || !emit(source->content) || !emit(kRemoteClose)
                 : !emit(text.substr(remote.begin, remote.end - remote.begin))) {
        return false;
      }
      copied = remote.end;
    }
    return emit(text.substr(copied));
  };
  std::size_t size = 0;
  if (!rewrite([&](std::string_view piece) { return (size += piece.size()) <= maxBytes; })) return std::nullopt;
  std::string out;
  out.reserve(size);
  rewrite([&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  return out;
}

}  // namespace webserver
