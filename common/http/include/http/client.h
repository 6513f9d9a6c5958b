// One HTTP layer for every client: GET and POST over libcurl with bounded waits, TLS peer
// verification that cannot be switched off, no signal handlers (safe on worker threads), and an
// abort hook so an owner can stop a transfer it is about to join. The peers are trusted through
// the system's store, or only through the PEM file the setting "http.ca_file" names.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

enum class Method { Get, Post };

// How a transfer ended. Anything but Ok means no usable status line came.
enum class Error {
  Ok,
  Timeout,     // connect or total time-out
  Connect,     // host not found, connection refused, network down
  Tls,         // handshake or peer verification failed
  Aborted,     // the abort hook or a sink asked to stop
  TooLarge,    // the body went past Request::maxBodyBytes
  Redirect,    // a redirect that may not be followed (out of https, too many, not repeatable)
  CutShort,    // the connection ended before the announced length
  Other,
};

// What a collected body may hold unless the request says otherwise: ample for any page or
// JSON answer, and a bound on what a hostile peer can make the process hold.
inline constexpr std::size_t kDefaultMaxBodyBytes = 1 << 20;

struct Progress {
  std::int64_t downloadTotal = 0;  // 0 while unknown
  std::int64_t downloaded = 0;
  std::int64_t uploadTotal = 0;
  std::int64_t uploaded = 0;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  // Headers that carry a credential: sent only to the scheme, host and port of `url`, never
  // after a redirect to another.
  std::vector<std::string> credentialHeaders;
  std::string body;                  // sent as is with POST (unless readBody is set)
  // A streamed POST body of bodySize bytes (the Content-Length): readBody fills up to
  // `capacity` bytes of libcurl's buffer as the transfer asks and sets `filled`; returning false,
  // or filling nothing before bodySize bytes came, aborts the transfer (Error::Aborted). It is
  // never asked for more than bodySize bytes in all, so no part is ever held whole.
  std::function<bool(char* buffer, std::size_t capacity, std::size_t& filled)> readBody;
  std::int64_t bodySize = 0;
  std::chrono::milliseconds connectTimeout{0};  // 0: libcurl's own default
  std::chrono::milliseconds totalTimeout{0};    // 0: no limit (then give an abort hook)
  // At most 10; a redirect from https goes only to https. A 301, 302 or 303 turns a POST into
  // a GET, as browsers do; a streamed body is never sent twice (Error::Redirect).
  bool followRedirects = false;
  // Called often during the transfer; returning false aborts it (Error::Aborted).
  std::function<bool(const Progress&)> onProgress;
  // When set, the body is handed here piece by piece instead of being collected;
  // returning false aborts the transfer.
  std::function<bool(std::string_view)> onData;
  // A collected body longer than this ends the transfer (Error::TooLarge); fit it to the
  // answer the request expects.
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
  // Only https, for the request and every redirect it follows.
  bool httpsOnly = false;
};

struct Response {
  Error error = Error::Ok;
  std::string errorText;  // libcurl's description when error != Ok
  long status = 0;        // HTTP status; 0 when no response came
  std::string body;       // collected unless Request::onData was set
  std::int64_t contentLength = -1;  // what the final response announced; -1 when it did not

  bool ok() const { return error == Error::Ok && status == 200; }
};

// The address begins with "https://" (any case) and names more than that.
bool IsHttpsAddress(std::string_view url);

// libcurl's global set-up, once per process and from any thread (the system's libcurl is
// thread-safe); every call below makes sure it ran. The first call loads libcurl.
void GlobalInit();

// Runs one transfer and waits for it. Never throws.
Response Perform(const Request& request);

Response Get(const std::string& url, std::chrono::milliseconds connectTimeout,
             std::chrono::milliseconds totalTimeout, bool followRedirects = true);

// Connectivity probe: true when a TCP (and for https a TLS) connection to the URL's host can be
// opened within the time-out. Sends no request.
bool CanConnect(const std::string& url, std::chrono::milliseconds timeout,
                const std::function<bool(const Progress&)>& onProgress = {});

// "scheme://host[:port]/" of a URL, the root a connectivity probe talks to; empty when the URL
// has no scheme and host.
std::string RootOf(std::string_view url);

}  // namespace http
