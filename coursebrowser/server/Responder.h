// From a request head to the reply, for one site: the checks of method, Host and path, the
// folder and home-page redirects, the media metafiles, the media-list rewrite and the files
// with their byte ranges. No sockets here: tests call it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "Reply.h"
#include "RequestHead.h"
#include "Site.h"

namespace webserver {

struct ResponderLimits {
  std::size_t maxRewrittenBytes = 4 * 1024 * 1024;  // a larger media list goes unchanged
};

// A media list to read and rewrite: up to 4 MiB take milliseconds that an event loop's
// other connections must not wait for, so Respond leaves it to MakeReply() on another thread.
struct MediaListRewrite {
  RequestHead head;
  std::unique_ptr<platform::OpenFile> file;
  std::uint64_t size = 0;

  // The list, its rewrite and then the reply are held against `budget`: 503 when the most they
  // could take is not left.
  Reply MakeReply(ReplyBudget& budget) const;
};

// The reply, or the rewrite that makes it.
struct Response {
  Response(Reply ready) : reply(std::move(ready)) {}
  Response(std::unique_ptr<MediaListRewrite> later) : rewrite(std::move(later)) {}

  Reply reply;  // when `rewrite` is empty
  std::unique_ptr<MediaListRewrite> rewrite;
};

Response Respond(const RequestHead& head, const Site& site, std::uint16_t port,
                 const ResponderLimits& limits);

// The reply to a head the parser refused (400, 431, 505); the connection closes after it.
Reply RefusalReply(int status);

}  // namespace webserver
