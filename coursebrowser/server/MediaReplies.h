// What the server answers for streaming media instead of the file itself, and the rewrite of
// a course's media list: players are pointed at the local file, never streamed through HTTP.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace webserver {

enum class MediaReply {
  kNone,  // the file is served as it is
  kAsx,   // ".wmv": an ASX playlist naming the local file
  kReal,  // ".rm", ".rmvb": a RealMedia metafile naming it
};

// By the path's extension, compared exactly (".WMV" is kNone).
MediaReply MediaReplyFor(std::string_view path);

// The bodies, with `localPath` the file's absolute path on this machine.
std::string AsxPlaylist(std::string_view localPath);   // the path XML-escaped
std::string RealMetafile(std::string_view localPath);  // "File://" + the path

// A URL path holding this is a course's media list, rewritten by RewriteMediaXml.
inline constexpr std::string_view kMediaListName = "media.xml";

// Every <RemoteVideo-filename>…</RemoteVideo-filename> or <RemoteVideo-filename/> takes the
// content of the nearest complete <LocalVideo-filename> element before it (else after it);
// all other bytes stay as they are. Without a local element nothing changes. Nothing when the
// result would pass `maxBytes`: one long local name and many remote elements would otherwise
// multiply the list into gigabytes.
std::optional<std::string> RewriteMediaXml(std::string_view text, std::size_t maxBytes);

// The most a list of `size` bytes may grow to: room for every remote element of a real course
// to take its local element's name.
inline std::size_t MediaListReplyBound(std::size_t size) { return 4 * size + 64 * 1024; }

}  // namespace webserver
