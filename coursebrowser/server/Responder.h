// From a request head to the reply, for one site: the checks of method, Host and path, the
// folder and home-page redirects, the media metafiles, the media-list rewrite and the files
// with their byte ranges. No sockets here: tests call it directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Reply.h"
#include "RequestHead.h"
#include "Site.h"

namespace webserver {

struct ResponderLimits {
  std::size_t maxRewrittenBytes = 4 * 1024 * 1024;  // a larger media list goes unchanged
};

Reply Respond(const RequestHead& head, const Site& site, std::uint16_t port,
              const ResponderLimits& limits);

// The reply to a head the parser refused (400, 431, 505); the connection closes after it.
Reply RefusalReply(int status);

}  // namespace webserver
