/*
 * Turns one parsed request head into one reply. Respond checks method, Host and path in that
 * order, opens the target below the site's root and then picks a redirect, a generated metafile, a
 * media-list rewrite or the file itself. Builder gives these replies one shape: a first piece with
 * the head, then body pieces from memory or from the open file. A rewrite is not done in Respond
 * but returned as a job, whose MakeReply reserves memory from the shared budget before it reads
 * the list.
 */
#include "Responder.h"

#include <glog/logging.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "AsciiText.h"
#include "ByteRanges.h"
#include "HttpDate.h"
#include "MediaReplies.h"
#include "MimeTypes.h"
#include "UrlPath.h"

namespace webserver {
namespace {

// Tried in this order, so a folder that has both is answered with index.html.
constexpr const char* kIndexPages[] = {"index.html", "index.htm"};
// Room for a reply's head, beyond its body.
constexpr std::size_t kHeadBytes = 4096;

// Only this machine's own names for the server: a page of another site that a browser
// reaches through a name resolving to 127.0.0.1 carries that name and is refused.
bool IsOwnHost(const std::optional<std::string>& host, std::uint16_t port) {
  if (!host) return false;
  const std::string suffix = ":" + std::to_string(port);
  // The port must be spelled out and a name must stand before it. For port 8080 the suffix is
  // ":8080": "localhost:8080" leaves "localhost", while "localhost" alone and ":8080" are both
  // refused.
  if (host->size() <= suffix.size() || host->compare(host->size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string_view name = std::string_view(*host).substr(0, host->size() - suffix.size());
  return name == "127.0.0.1" || EqualsNoCase(name, "localhost");
}

// Makes the reply to one request. It keeps a reference to the head, so the head must outlive it.
class Builder {
 public:
  explicit Builder(const RequestHead& head) : head_(head), sendBody_(head.method != "HEAD") {}

  // The message goes into the markup as it stands; the callers here pass fixed texts, not parts of
  // the request.
  Reply Error(int status, std::string_view message, const std::string& contentRange = {}) {
    const std::string body = "<html><head><title>" + std::to_string(status) + " " +
                             std::string(ReasonPhrase(status)) + "</title></head><body><h2>" +
                             std::string(ReasonPhrase(status)) + "</h2><p>" + std::string(message) +
                             "</p></body></html>\r\n";
    ReplyHead reply = Start(status);
    reply.Field("Content-Type", "text/html").Field("Cache-Control", "no-cache");
    if (!contentRange.empty()) reply.Field("Content-Range", contentRange);
    return InMemory(status, reply, body);
  }

  Reply Redirect(const std::string& location) {
    ReplyHead reply = Start(302);
    reply.Field("Location", location).Field("Cache-Control", "no-cache");
    return InMemory(302, reply, {});
  }

  Reply Generated(std::string_view contentType, std::string body) {
    ReplyHead reply = Start(200);
    reply.Field("Content-Type", contentType).Field("Cache-Control", "no-cache");
    return InMemory(200, reply, std::move(body));
  }

  Reply File(std::unique_ptr<platform::OpenFile> file, const platform::FileStatus& status,
             std::string_view path) {
    const std::string lastModified = FormatHttpDate(status.modifiedSec);
    char tag[48];
    // Time and size in hex: a file of 1000 bytes modified at second 1700000000 gets
    // "6553f100-3e8", quotes included. They are part of the tag, so If-Range has to carry them to
    // match.
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(status.modifiedSec),
                  static_cast<unsigned long long>(status.size));
    const std::string_view type = ContentTypeFor(path);

    RangePlan plan;
    // If-Range must equal the tag or the date text exactly. On a mismatch the Range field is
    // passed over, so a client holding part of an older file does not join it to bytes of the new
    // one.
    if (head_.range && (!head_.ifRange || *head_.ifRange == tag || *head_.ifRange == lastModified))
      plan = PlanRanges(*head_.range, status.size);
    if (plan.kind == RangeKind::kUnsatisfiable)
      return Error(416, "Range Not Satisfiable", "bytes */" + std::to_string(status.size));

    const int code = plan.kind == RangeKind::kPartial ? 206 : 200;
    ReplyHead head = Start(code);
    head.Field("Last-Modified", lastModified)
        .Field("ETag", tag)
        .Field("Accept-Ranges", "bytes")
        .Field("Cache-Control", "no-cache");
    Reply reply;
    reply.status = code;
    reply.closeAfter = !head_.keepAlive;
    // Holds the place of the head, which can only be written once the spans and texts below have
    // added up bodyLength.
    reply.pieces.emplace_back();
    if (plan.kind == RangeKind::kWhole) {
      head.Field("Content-Type", type);
      AddSpan(reply, 0, status.size);
    } else if (plan.spans.size() == 1) {
      const ByteSpan& span = plan.spans[0];
      head.Field("Content-Type", type).Field("Content-Range", ContentRange(span, status.size));
      AddSpan(reply, span.first, span.Length());
    } else {
      // Several spans: each gets its own small header with type and range. The CRLF before the
      // dashes belongs to the delimiter, not to the file's bytes, and these texts count in the
      // content length too.
      const std::string boundary = Boundary();
      head.Field("Content-Type", "multipart/byteranges; boundary=" + boundary);
      for (const ByteSpan& span : plan.spans) {
        AddText(reply, "\r\n--" + boundary + "\r\nContent-Type: " + std::string(type) +
                           "\r\nContent-Range: " + ContentRange(span, status.size) + "\r\n\r\n");
        AddSpan(reply, span.first, span.Length());
      }
      AddText(reply, "\r\n--" + boundary + "--\r\n");
    }
    reply.pieces[0].bytes = head.Finish(reply.bodyLength);
    // For HEAD the head still states the length a GET would have, but the body pieces go and the
    // file closes on return. Otherwise the file must travel with the reply, since its pieces hold
    // only offsets into it.
    if (!sendBody_) reply.pieces.resize(1);
    else reply.file = std::move(file);
    return reply;
  }

 private:
  ReplyHead Start(int status) const { return ReplyHead(status, head_.keepAlive, head_.minorVersion); }

  Reply InMemory(int status, const ReplyHead& head, std::string body) const {
    Reply reply;
    reply.status = status;
    reply.closeAfter = !head_.keepAlive;
    reply.bodyLength = body.size();
    // The size has to be taken here, before the next line moves the body away. HEAD gets the same
    // length without the body.
    reply.pieces.push_back({head.Finish(body.size())});
    if (sendBody_ && !body.empty()) reply.pieces.push_back({std::move(body)});
    return reply;
  }

  static void AddSpan(Reply& reply, std::uint64_t offset, std::uint64_t length) {
    // An empty file thus gives a reply of the head alone, with length 0.
    if (length == 0) return;
    reply.pieces.push_back({{}, true, offset, length});
    reply.bodyLength += length;
  }
  static void AddText(Reply& reply, std::string text) {
    reply.bodyLength += text.size();
    reply.pieces.push_back({std::move(text)});
  }
  // Both ends are inclusive, as HTTP has it: the first 500 of 1000 bytes are "bytes 0-499/1000".
  static std::string ContentRange(const ByteSpan& span, std::uint64_t size) {
    return "bytes " + std::to_string(span.first) + "-" + std::to_string(span.last) + "/" +
           std::to_string(size);
  }
  static std::string Boundary() {
    // One generator per thread, seeded once, so loops on different threads need no lock.
    thread_local std::mt19937_64 random{std::random_device{}()};
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
  }

  const RequestHead& head_;
  const bool sendBody_;
};

// Opens `relative` below the root without waiting on a FIFO or a device.
std::unique_ptr<platform::OpenFile> OpenBelow(const Site& site, const std::string& relative) {
  auto file = std::make_unique<platform::OpenFile>();
  platform::OpenOptions options;
  options.nonBlocking = true;
  if (!file->OpenBeneath(site.root, relative, options)) return nullptr;
  return file;
}

}  // namespace

Reply RefusalReply(int status) {
  // There is no usable request to answer. The empty method is not HEAD, so the error page is sent
  // with its body.
  RequestHead none;
  none.keepAlive = false;
  Reply reply = Builder(none).Error(status, status == 431   ? "Request head too large"
                                            : status == 505 ? "HTTP version not supported"
                                                            : "Bad request");
  reply.closeAfter = true;
  return reply;
}

Reply MediaListRewrite::MakeReply(ReplyBudget& budget) const {
  Builder build(head);
  const std::size_t bound = MediaListReplyBound(size);
  bool first = false;
  // Reserves the worst case before anything is allocated: the original text, the largest rewrite
  // allowed and the head.
  ReplyBudget::Share share = budget.Take(size + bound + kHeadBytes, &first);
  if (!share) {
    if (first)
      LOG(WARNING) << "Web server: the replies held reach " << budget.Held() << " of the " << budget.Bytes()
                   << " bytes they may; media lists are answered 503 until some are sent";
    return build.Error(503, "Too many media lists being sent; try again later");
  }
  std::optional<std::string> rewritten;
  {
    // This block frees the original text before the reply is built. A short read, as when the file
    // shrank after its size was taken, ends in 500 rather than a list padded with zero bytes.
    std::string text(size, '\0');
    if (file->Read(text.data(), text.size()) != text.size())
      return build.Error(500, "Cannot read the media list");
    rewritten = RewriteMediaXml(text, bound);
  }
  if (!rewritten) {
    LOG(WARNING) << "Web server: the media list " << head.target << " of " << size
                 << " bytes would grow past " << bound << " bytes when rewritten; refused";
    return build.Error(500, "Media list too large to rewrite");
  }
  Reply reply = build.Generated("text/xml", std::move(*rewritten));
  std::uint64_t held = 0;
  // Capacity rather than size, because that is the memory really occupied. The share shrinks to it
  // and then goes with the reply.
  for (const BodyPiece& piece : reply.pieces) held += piece.bytes.capacity();
  share.Shrink(held);
  reply.held = std::move(share);
  return reply;
}

Response Respond(const RequestHead& head, const Site& site, std::uint16_t port,
                 const ResponderLimits& limits) {
  Builder build(head);
  if (head.method != "GET" && head.method != "HEAD") return build.Error(400, "Bad request type");
  if (!IsOwnHost(head.host, port)) return build.Error(403, "Forbidden");
  const std::optional<RequestPath> path = DecodeRequestPath(head.target);
  if (!path) return build.Error(400, "Invalid URL");
  if (path->relative.empty()) return build.Redirect(EncodeUrlPath(site.defaultPage));

  std::string relative = path->relative;
  std::unique_ptr<platform::OpenFile> file = OpenBelow(site, relative);
  if (!file) return build.Error(404, "Cannot open URL");
  // Asked of the open file, not of the path, so the type and size checked belong to the file that
  // is sent even if the name is replaced meanwhile.
  std::optional<platform::FileStatus> status = file->Status();
  if (!status) return build.Error(400, "Cannot stat page for URL");
  if (status->type != platform::EntryType::Folder && path->folderForm)
    return build.Error(404, "Cannot open URL");  // "/page.html/" names no folder
  if (status->type == platform::EntryType::Folder) {
    // The folder's own page; its address ends with '/' so the page's relative links work.
    if (!path->folderForm) return build.Redirect(EncodeUrlPath(relative) + "/");
    file.reset();
    for (const char* index : kIndexPages) {
      if ((file = OpenBelow(site, relative + "/" + index))) {
        // The type and media checks below go by name, so they must see the page and not its
        // folder.
        relative += std::string("/") + index;
        break;
      }
    }
    if (!file) return build.Error(404, "Cannot open URL");
    // The earlier status describes the folder; size and time must now be the page's.
    status = file->Status();
    if (!status) return build.Error(400, "Cannot stat page for URL");
  }
  // Refuses what is neither file nor folder, and also an index page name that is itself a folder.
  if (status->type != platform::EntryType::File) return build.Error(404, "Cannot open URL");

  // Metafiles are made from the path alone; opening the file only showed that it exists.
  switch (MediaReplyFor(relative)) {
    case MediaReply::kAsx:
      return build.Generated("video/x-ms-asx", AsxPlaylist(site.rootPath + "/" + relative));
    case MediaReply::kReal:
      return build.Generated("audio/x-pn-realaudio", RealMetafile(site.rootPath + "/" + relative));
    case MediaReply::kNone:
      break;
  }
  if (relative.find(kMediaListName) != std::string::npos && status->size <= limits.maxRewrittenBytes) {
    // The job gets its own copy of the head, as the caller's may be gone when a worker runs it. A
    // list of exactly maxRewrittenBytes still comes here; one byte more and it is sent as a plain
    // file.
    return std::make_unique<MediaListRewrite>(head, std::move(file), status->size);
  }
  return build.File(std::move(file), *status, relative);
}

}  // namespace webserver
