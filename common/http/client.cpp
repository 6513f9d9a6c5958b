#include "http/client.h"

#include <curl/curl.h>
#include <glog/logging.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/settings.h"

namespace http {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct Transfer {
  const Request* request = nullptr;
  Response* response = nullptr;
  bool sinkStopped = false;
  std::int64_t bodyRead = 0;  // bytes of a streamed body handed over so far
};

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (transfer->request->onData) {
    if (!transfer->request->onData(std::string_view(data, length))) {
      transfer->sinkStopped = true;
      return 0;  // a short count ends the transfer
    }
    return length;
  }
  try {
    transfer->response->body.append(data, length);
  } catch (const std::bad_alloc&) {
    transfer->sinkStopped = true;
    return 0;
  }
  return length;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::int64_t left = transfer->request->bodySize - transfer->bodyRead;
  const std::size_t capacity = std::min<std::size_t>(size * count, std::max<std::int64_t>(left, 0));
  std::size_t filled = 0;
  if (!transfer->request->readBody(buffer, capacity, filled)) return CURL_READFUNC_ABORT;
  filled = std::min(filled, capacity);
  // A body that ends before its announced length would leave the peer waiting for the rest.
  if (filled == 0 && left > 0) return CURL_READFUNC_ABORT;
  transfer->bodyRead += static_cast<std::int64_t>(filled);
  return filled;
}

int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
               curl_off_t ulNow) {
  const auto* hook = static_cast<const std::function<bool(const Progress&)>*>(user);
  if (!*hook) return 0;
  const Progress progress{dlTotal, dlNow, ulTotal, ulNow};
  return (*hook)(progress) ? 0 : 1;  // non-zero aborts with CURLE_ABORTED_BY_CALLBACK
}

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
    default:
      return Error::Other;
  }
}

// Options every handle gets, whoever asked for it.
void SetCommonOptions(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM on worker threads
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // A trust file replaces the system's store, it never adds to it.
  const std::string caFile = platform::Settings::Instance().Get("http.ca_file", "");
  if (!caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
}

void SetTimeouts(CURL* curl, std::chrono::milliseconds connect, std::chrono::milliseconds total) {
  if (connect.count() > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(connect.count()));
  if (total.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(total.count()));
}

}  // namespace

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) LOG(ERROR) << "curl_global_init failed: " << curl_easy_strerror(code);
  });
}

Response Perform(const Request& request) {
  GlobalInit();
  Response response;
  // Everything the handle points at is declared before it, so it outlives curl_easy_cleanup.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Transfer transfer{&request, &response};
  HeaderList headers;
  for (const auto& header : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (!grown) {
      response.error = Error::Other;
      response.errorText = "out of memory for the headers";
      return response;
    }
    headers.release();
    headers.reset(grown);
  }
  CurlHandle curl(curl_easy_init());
  if (!curl) {
    response.error = Error::Other;
    response.errorText = "curl_easy_init failed";
    return response;
  }

  CURL* h = curl.get();
  SetCommonOptions(h);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == Method::Post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    if (request.readBody) {
      curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
      curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.bodySize));
    } else {
      // Always an explicit body, so libcurl never falls back to reading standard input.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
  }
  if (request.onProgress) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request.onProgress);
  }
  SetTimeouts(h, request.connectTimeout, request.totalTimeout);
  if (request.httpsOnly) {
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }

  const CURLcode code = curl_easy_perform(h);
  response.error = transfer.sinkStopped ? Error::Aborted : Classify(code);
  if (code != CURLE_OK) {
    response.errorText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = code == CURLE_OK ? status : 0;
  curl_off_t length = -1;
  if (code == CURLE_OK && curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
    response.contentLength = length;
  return response;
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
    authority = authority.substr(at + 1);
  }
  if (authority.empty()) return {};
  return std::string(url.substr(0, hostStart)) + std::string(authority) + "/";
}

}  // namespace http
