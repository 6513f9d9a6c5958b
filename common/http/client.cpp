/*
 * Sends HTTP requests through libcurl and probes whether a server can be reached. Perform sets up
 * one easy handle and sends the request in a loop, one pass per redirect hop, choosing headers,
 * method and remaining time anew for each. The libcurl callbacks report through a shared Transfer:
 * they store or stream the body, feed a streamed upload and note why they stopped, and Perform
 * reads those notes before it trusts libcurl's result code. Get is a short form of Perform, while
 * CanConnect uses a handle of its own and sends no request.
 */
#include "http/client.h"

#include <curl/curl.h>
#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/settings.h"

namespace http {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
// Frees the whole chain from its head, so a HeaderList must hold the first node.
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Links Perform with the callbacks, which get it as their user pointer. The pointers are borrowed
// and must stay valid while the handle runs. Perform resets bodyChecked, redirectCut and location
// for each hop; sinkStopped and tooLarge stay set, as either ends the request, and bodyRead needs
// no reset because a streamed body is not sent twice.
struct Transfer {
  const Request* request = nullptr;
  Response* response = nullptr;
  CURL* handle = nullptr;
  bool sinkStopped = false;
  bool tooLarge = false;
  bool bodyChecked = false;     // whether this hop's first piece was looked at
  bool redirectCut = false;     // a redirect's body was cut off unread
  std::string location;         // of the response under way, as it came
  std::int64_t bodyRead = 0;  // bytes of a streamed body handed over so far
};

// Other 3xx codes, such as 304, are final replies and go back to the caller.
bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The body of a redirect that will be followed is never read: it would reach the sink.
bool FollowsThisHop(const Transfer& transfer) {
  if (!transfer.request->followRedirects || transfer.location.empty()) return false;
  // The status is asked of the handle because this runs inside the transfer, before Perform reads
  // it.
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  return IsRedirect(status);
}

// Keeps the Location of the response under way: libcurl tells it only after a whole body.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A status line starts a new response, so a Location from an earlier one, such as an interim 1xx
  // reply, must not carry over.
  if (line.rfind("HTTP/", 0) == 0) transfer->location.clear();
  // The name with its colon takes 9 characters, so a shorter or equal line has no value to read.
  if (line.size() > 9) {
    std::string name(line.substr(0, 9));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "location:") {
      // Trims blanks and the line end: in "Location: /a" plus CR LF, start is 10 and end is 11,
      // which keeps "/a". With a blank value end falls back to the colon at 8, before start, and
      // nothing is stored.
      const std::size_t start = line.find_first_not_of(" \t", 9);
      const std::size_t end = line.find_last_not_of(" \t\r\n");
      if (start != std::string_view::npos && end >= start) {
        transfer->location = std::string(line.substr(start, end + 1 - start));
      }
    }
  }
  // Any other count would make libcurl abort the transfer.
  return size * count;
}

// Takes one piece of the body. A return of 0 for a piece that has bytes makes libcurl fail with
// CURLE_WRITE_ERROR, so the reason is put in a flag first; Perform tells the cases apart by it.
size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!transfer->bodyChecked) {
    transfer->bodyChecked = true;
    if (FollowsThisHop(*transfer)) transfer->redirectCut = true;
  }
  if (transfer->redirectCut) return 0;
  // With a sink, response.body stays empty and maxBodyBytes is not applied. The bodies of error
  // replies reach the sink too.
  if (transfer->request->onData) {
    if (!transfer->request->onData(std::string_view(data, length))) {
      transfer->sinkStopped = true;
      return 0;  // a short count ends the transfer
    }
    return length;
  }
  std::string& body = transfer->response->body;
  // Compares with the room left instead of adding, which could overflow. With a limit of 100 and
  // 90 bytes held, a piece of 10 fits and one of 11 is refused; the min keeps the subtraction from
  // wrapping below zero.
  if (length > transfer->request->maxBodyBytes - std::min(body.size(), transfer->request->maxBodyBytes)) {
    transfer->tooLarge = true;
    return 0;
  }
  // An exception must not pass through libcurl's C frames, so running out of memory ends the
  // transfer like a sink that stops, and is reported as Aborted.
  try {
    body.append(data, length);
  } catch (const std::bad_alloc&) {
    transfer->sinkStopped = true;
    return 0;
  }
  return length;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::int64_t left = transfer->request->bodySize - transfer->bodyRead;
  // Offers no more than the announced size still allows: with 10 bytes announced and 8 sent,
  // capacity is 2. The max keeps a negative remainder from turning into a huge unsigned number.
  const std::size_t capacity = std::min<std::size_t>(size * count, std::max<std::int64_t>(left, 0));
  std::size_t filled = 0;
  if (!transfer->request->readBody(buffer, capacity, filled)) return CURL_READFUNC_ABORT;
  // A callback that claims more than it was offered must not make libcurl send bytes beyond that
  // room.
  filled = std::min(filled, capacity);
  // A body that ends before its announced length would leave the peer waiting for the rest.
  if (filled == 0 && left > 0) return CURL_READFUNC_ABORT;
  transfer->bodyRead += static_cast<std::int64_t>(filled);
  return filled;
}

// user points at the caller's own std::function, not a copy, so it must live until the transfer
// ends. An empty hook lets the transfer go on.
int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
               curl_off_t ulNow) {
  const auto* hook = static_cast<const std::function<bool(const Progress&)>*>(user);
  if (!*hook) return 0;
  const Progress progress{dlTotal, dlNow, ulTotal, ulNow};
  return (*hook)(progress) ? 0 : 1;  // non-zero aborts with CURLE_ABORTED_BY_CALLBACK
}

// Send and receive failures count as Connect as well, so Connect does not prove that the server
// never got the request. TooLarge and Redirect do not come from here; Perform sets them itself.
Error Classify(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return Error::Ok;
    case CURLE_OPERATION_TIMEDOUT:
      return Error::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return Error::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return Error::Tls;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
      return Error::Aborted;
    case CURLE_PARTIAL_FILE:
      return Error::CutShort;
    default:
      return Error::Other;
  }
}

// Options every handle gets, whoever asked for it.
void SetCommonOptions(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM on worker threads
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Perform narrows this list to https when the request asks for it, so that call has to come
  // after this one.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A trust file replaces the system's store, it never adds to it.
  const std::string caFile = platform::Settings::Instance().Get("http.ca_file", "");
  if (!caFile.empty()) {
    // libcurl copies string options, so caFile may go out of scope after this.
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
}

// A zero or negative time leaves the option alone, so a new handle keeps libcurl's own default.
void SetTimeouts(CURL* curl, std::chrono::milliseconds connect, std::chrono::milliseconds total) {
  if (connect.count() > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(connect.count()));
  if (total.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(total.count()));
}

// Hop 0 is the first request, so up to 11 requests are sent. The error text in Perform spells the
// number out and has to change with it.
constexpr int kMaxRedirects = 10;

// On failure the list still owns the headers added so far and frees them.
bool AppendHeaders(HeaderList& list, const std::vector<std::string>& headers) {
  for (const auto& header : headers) {
    curl_slist* grown = curl_slist_append(list.get(), header.c_str());
    if (!grown) return false;
    // curl_slist_append gives back the same head once the list is not empty. Without the release,
    // reset would free the very list it is about to hold.
    list.release();
    list.reset(grown);
  }
  return true;
}

// Scheme, host (lower case) and port, the port filled in from the scheme when the URL has none.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
};

// Gives no value when the URL cannot be parsed or lacks one of the three parts. Through the
// default port, an https URL without a port equals the same one with :443.
std::optional<Origin> OriginOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  Origin origin;
  // Only the port gets CURLU_DEFAULT_PORT; without it, libcurl reports an error for a URL that
  // names no port and the whole lookup would fail.
  for (auto [part, value, flags] : {std::tuple{CURLUPART_SCHEME, &origin.scheme, 0u},
                                    std::tuple{CURLUPART_HOST, &origin.host, 0u},
                                    std::tuple{CURLUPART_PORT, &origin.port, unsigned(CURLU_DEFAULT_PORT)}}) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    *value = text;
    curl_free(text);
  }
  // Scheme and host do not depend on case, but operator== compares bytes.
  for (std::string* text : {&origin.scheme, &origin.host}) {
    std::transform(text->begin(), text->end(), text->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return origin;
}

// `reference` (absolute or relative) read against `base`; empty when it makes no URL.
std::string Resolve(const std::string& base, const std::string& reference) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  // Setting a URL on a handle that already holds one resolves it against the first: path /a/b with
  // reference c gives /a/c.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) {
    return {};
  }
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return {};
  std::string resolved = text;
  curl_free(text);
  return resolved;
}

}  // namespace

// Concurrent callers wait until the first has finished. A failure is only logged and not tried
// again.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) LOG(ERROR) << "curl_global_init failed: " << curl_easy_strerror(code);
  });
}

// Any HTTP status, 404 or 500 included, comes back as Error::Ok with the status set; errors mean
// that no complete reply could be accepted, and then status is 0.
Response Perform(const Request& request) {
  GlobalInit();
  Response response;
  const auto fail = [&response](Error error, std::string text) {
    response.error = error;
    response.errorText = std::move(text);
    response.status = 0;
    response.body.clear();
    return response;
  };
  // Everything the handle points at is declared before it, so it outlives curl_easy_cleanup.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.request = &request;
  transfer.response = &response;
  // libcurl keeps only a pointer to a header list, so both lists are built once and live through
  // all hops.
  HeaderList everyHeader;       // to the request's own origin
  HeaderList withoutCredential;  // to any other
  if (!AppendHeaders(everyHeader, request.headers) ||
      !AppendHeaders(everyHeader, request.credentialHeaders) ||
      !AppendHeaders(withoutCredential, request.headers)) {
    return fail(Error::Other, "out of memory for the headers");
  }
  CurlHandle curl(curl_easy_init());
  if (!curl) return fail(Error::Other, "curl_easy_init failed");

  CURL* h = curl.get();
  transfer.handle = h;
  SetCommonOptions(h);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  // Redirects are followed here, hop by hop, so each target is checked before it is asked.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  if (request.onProgress) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request.onProgress);
  }
  if (request.httpsOnly) {
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  }

  // One deadline covers all hops; it is not used when totalTimeout is zero or less.
  const auto deadline = std::chrono::steady_clock::now() + request.totalTimeout;
  const std::optional<Origin> home = OriginOf(request.url);
  std::string url = request.url;
  bool post = request.method == Method::Post;
  bool atHome = true;
  for (int hop = 0;; ++hop) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const HeaderList& headers = atHome ? everyHeader : withoutCredential;
    // The handle keeps its options between hops, so an empty list must be set as null to remove
    // the one from the hop before.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers ? headers.get() : nullptr);
    if (post) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      if (request.readBody) {
        curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.bodySize));
      } else {
        // Always an explicit body, so libcurl never falls back to reading standard input.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        // The explicit size lets the body hold zero bytes. POSTFIELDS is not copied, so
        // request.body must stay unchanged during the call.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      }
    } else {
      // Also turns the reused handle back from POST after a redirect that changes the method.
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    std::chrono::milliseconds total = request.totalTimeout;
    if (request.totalTimeout.count() > 0) {
      // With a limit of 30 s and 12 s used, the next hop gets 18 s. The cast cuts to whole
      // milliseconds, and a result of 0 must fail here because SetTimeouts would leave the older,
      // longer limit in place.
      total = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (total.count() <= 0) return fail(Error::Timeout, "the redirects used up the time-out");
    }
    SetTimeouts(h, request.connectTimeout, total);
    response.body.clear();
    transfer.bodyChecked = false;
    transfer.redirectCut = false;
    transfer.location.clear();
    // Cutting off a redirect's body leaves an error text behind, which must not be reported for a
    // later hop.
    errorBuffer[0] = '\0';

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Comes before the general error check, which would report the cut as Aborted.
    if (transfer.tooLarge) {
      LOG(WARNING) << "a reply body went past " << request.maxBodyBytes << " bytes; cut off";
      return fail(Error::TooLarge, "the reply is larger than " +
                                       std::to_string(request.maxBodyBytes) + " bytes");
    }
    // A cut redirect body ends in an error on purpose, so it goes on to the redirect steps. Other
    // failures return here, and unlike fail they keep the part of the body already received.
    if (code != CURLE_OK && !transfer.redirectCut) {
      response.error = transfer.sinkStopped ? Error::Aborted : Classify(code);
      response.errorText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
      response.status = 0;
      return response;
    }
    if (!request.followRedirects || !IsRedirect(status) || transfer.location.empty()) {
      response.error = Error::Ok;
      response.status = status;
      // -1 is also libcurl's answer when the server announced no length.
      curl_off_t length = -1;
      if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        response.contentLength = length;
      return response;
    }
    if (hop == kMaxRedirects) return fail(Error::Redirect, "more than 10 redirects");
    const std::string next = Resolve(url, transfer.location);
    const std::optional<Origin> target = OriginOf(next);
    const bool fromHttps = url.compare(0, 8, "https://") == 0;
    const bool toHttps = target && target->scheme == "https";
    if (!target || (!toHttps && target->scheme != "http")) {
      return fail(Error::Redirect, "a redirect to another protocol");
    }
    if ((fromHttps || request.httpsOnly) && !toHttps) {
      LOG(WARNING) << "a redirect from https to plain http refused";
      return fail(Error::Redirect, "a redirect from https to plain http");
    }
    // After 301, 302 or 303 a POST goes on as a GET without its body; 307 and 308 keep method and
    // body.
    if (post && status != 307 && status != 308) post = false;
    // readBody has already handed out its bytes and there is no call to rewind it.
    if (post && request.readBody) return fail(Error::Redirect, "a streamed body cannot be sent again");
    // Once a hop has left the first origin this stays false, so the credential headers are not
    // sent again even if a later redirect leads back.
    atHome = atHome && home && *target == *home;
    url = next;
  }
}

// Looks at the prefix only, in any letter case, and wants at least one character behind it; the
// host is not checked. Folding by hand keeps the result independent of the locale.
bool IsHttpsAddress(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
    if (c != kScheme[i]) return false;
  }
  return true;
}

Response Get(const std::string& url, std::chrono::milliseconds connectTimeout,
             std::chrono::milliseconds totalTimeout, bool followRedirects) {
  Request request;
  request.url = url;
  request.connectTimeout = connectTimeout;
  request.totalTimeout = totalTimeout;
  request.followRedirects = followRedirects;
  return Perform(request);
}

// For https the connection includes the TLS handshake, so a certificate that fails the checks also
// gives false.
bool CanConnect(const std::string& url, std::chrono::milliseconds timeout,
                const std::function<bool(const Progress&)>& onProgress) {
  GlobalInit();
  const std::string root = RootOf(url);
  if (root.empty()) return false;
  CurlHandle curl(curl_easy_init());
  if (!curl) return false;
  CURL* h = curl.get();
  SetCommonOptions(h);
  curl_easy_setopt(h, CURLOPT_URL, root.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  if (onProgress) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &onProgress);
  }
  // The same limit serves for connecting and for the whole call, as nothing follows the
  // connection.
  SetTimeouts(h, timeout, timeout);
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    LOG(INFO) << "no connection to " << root << ": " << curl_easy_strerror(code);
    return false;
  }
  return true;
}

std::string RootOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return {};
  const auto hostStart = scheme + 3;
  const auto hostEnd = url.find_first_of("/?#", hostStart);
  std::string_view authority = url.substr(hostStart, hostEnd == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : hostEnd - hostStart);
  // user information never goes to the probe
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    // Cutting at the last @ also drops a password that contains one itself.
    authority = authority.substr(at + 1);
  }
  if (authority.empty()) return {};
  return std::string(url.substr(0, hostStart)) + std::string(authority) + "/";
}

}  // namespace http
