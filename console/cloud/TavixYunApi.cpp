/*
 * Sends the cloud service's requests for login, uploads in parts and shares. Each call builds its
 * URL with Address, and apart from the connection probe the requests end in Perform, which adds
 * the token header, time limits and stop check and returns an HttpReply. login works without a
 * token; setToken then stores one and derives the signature, so it has to run before the calls
 * that send them. The calls for parts carry the values of one UploadTicket instead of that
 * signature. Replies other than login's go back unjudged, for the caller to read status and error.
 */
#include "TavixYunApi.h"

#include <glog/logging.h>

#include <utility>

#include "Base64.h"
#include "foundation/CryptFile.h"
#include "course/QZUtils.h"
#include "platform/settings.h"

namespace {

constexpr std::size_t kSecretLength = 16;
// A JSON answer holds a token, four upload values, two paths or a share id.
constexpr std::size_t kAnswerBytes = 64 * 1024;
// A listing names every part held, some twenty bytes each: 8 MiB covers files of 200 GB.
constexpr std::size_t kListingBytes = 8 * 1024 * 1024;

// Trailing slashes are cut because the paths appended later begin with one; "base/" and
// "/shares/create" would otherwise meet in a double slash.
std::string Setting(const platform::Settings& settings, std::string_view key,
                    std::string_view fallback) {
  std::string value = settings.Get(key, fallback);
  while (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

// A request address: base, path, then "key=value" pairs in the order given, every value
// percent-encoded as UTF-8 (plain values stay as they are).
class Address {
 public:
  // Base and path are taken as they stand; only the values added later are encoded.
  Address(const std::string& base, std::string_view path) : url_(base) { url_ += path; }
  Address& Add(std::string_view key, const std::string& value) {
    // The first pair follows "?", later ones "&", as in "?uid=a&sitecode=b".
    url_ += first_ ? '?' : '&';
    first_ = false;
    url_ += key;
    url_ += '=';
    url_ += UrlEncodeUtf8(value);
    return *this;
  }
  Address& Add(std::string_view key, std::uint64_t number) {
    // A number must stay below 2^63 to print unchanged, as it passes through a signed type.
    return Add(key, std::to_string(static_cast<std::int64_t>(number)));
  }
  const std::string& url() const { return url_; }

 private:
  std::string url_;
  bool first_ = true;
};

// Base64 can hold "+", "/" and "=", which have their own meaning in a query, so the result has to
// go through Address::Add.
std::string HashText(const Sha1Digest& hash) { return Base64Encode(hash.data(), hash.size()); }

// A line break inside the token would end its header line early and turn the rest into another
// header. Bytes from 0x80 up pass, because the cast keeps them positive.
bool FitsInAHeader(const std::string& value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

void ReplaceAll(std::string& text, const std::string& secret) {
  // An empty text is found at every position, so the loop below would insert stars without end.
  if (secret.empty()) return;
  // The search resumes behind the three stars just written, so a secret that itself contains "*"
  // is not found again in its own replacement.
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
}

// The string values of the secret members of a JSON text (or of something that looks like
// one) become "***"; the rest stays as it came.
std::string MaskSecretMembers(std::string_view text) {
  // The quotes belong to the names, so "sig" does not match the start of "signature".
  static constexpr std::string_view kNames[] = {"\"signature\"", "\"token\"", "\"sig\"",
                                                "\"md5passwd\""};
  std::string out(text);
  for (const std::string_view name : kNames) {
    for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + 1)) {
      std::size_t i = out.find_first_not_of(" \t\r\n", at + name.size());
      // No colon follows, so this hit is a value or plain text rather than a member name; the
      // search goes on one character further.
      if (i == std::string::npos || out[i] != ':') continue;
      i = out.find_first_not_of(" \t\r\n", i + 1);
      if (i == std::string::npos || out[i] != '"') continue;
      // A backslash takes the next character with it, so an escaped quote does not end the value.
      // The step of two can overshoot a text that was cut off, hence the min below.
      std::size_t end = i + 1;
      while (end < out.size() && out[end] != '"') end += out[end] == '\\' ? 2 : 1;
      // Both quotes are replaced along with the value. Without a closing quote everything up to
      // the end goes, so a truncated secret is masked too.
      out.replace(i, std::min(end + 1, out.size()) - i, "\"***\"");
    }
  }
  return out;
}

}  // namespace

CloudService CloudService::FromSettings() {
  const auto& settings = platform::Settings::Instance();
  // The time limits are not read from the settings and keep the values CloudService starts with.
  CloudService service;
  service.loginBase = Setting(settings, "cloud.login_base", "https://login.cloud.tavix.example");
  service.apiBase = Setting(settings, "cloud.api_base", "https://api.cloud.tavix.example");
  service.storageBase =
      Setting(settings, "cloud.storage_base", "https://storage.cloud.tavix.example");
  service.probeAddress = Setting(settings, "cloud.probe_address", "https://probe.tavix.example");
  service.shareBase = Setting(settings, "cloud.share_base", "https://share.cloud.tavix.example");
  // Site code and secret skip the slash cutting of Setting, since a "/" at their end would be part
  // of the value.
  service.siteCode = settings.Get("cloud.site_code", "pyoaqdpgtr");
  service.signatureSecret = settings.Get("cloud.signature_secret", "");
  return service;
}

TavixYunApi::TavixYunApi(CloudService service, std::string uid, std::string md5Password)
    : m_service(std::move(service)), m_uid(std::move(uid)), m_md5Password(std::move(md5Password)) {
  // Runs before this object can send anything. Every new object calls it again, so it has to bear
  // repeated calls.
  http::GlobalInit();
}

bool TavixYunApi::setToken(std::string token) {
  // The check comes before any member changes, so after a refusal an earlier token and its
  // signature stay in force.
  if (!FitsInAHeader(token)) {
    LOG(ERROR) << "TavixYunApi::setToken: the token holds control characters; refused";
    return false;
  }
  // A wrong length is logged but does not fail the call: the token is stored all the same, and
  // createShare, which sends no signature, does not depend on the secret.
  if (m_service.signatureSecret.size() != kSecretLength) {
    LOG(ERROR) << "cloud.signature_secret is not a text of " << kSecretLength
               << " characters; the service will refuse the uploads";
  }
  m_token = std::move(token);
  // The signature covers the token and the secret joined, so it is tied to this token and must be
  // renewed whenever the token changes.
  m_sig = CCryptFile().GetHashString(m_token + m_service.signatureSecret, 0);
  m_isLogin = true;
  return true;
}

bool TavixYunApi::checkConnection() const {
  return http::CanConnect(m_service.probeAddress, m_service.probeTimeout);
}

std::string TavixYunApi::login(int& code, const StopCheck& stop) {
  // The probe comes first, so without a network the name and digest are not sent and the caller
  // gets code 2.
  if (!checkConnection()) {
    LOG(INFO) << "Cannot connect to internet when yunpan authorize.";
    code = 2;
    return {};
  }
  const Address address = Address(m_service.loginBase, "/authorizeUseThird")
                              .Add("uid", m_uid)
                              .Add("md5passwd", m_md5Password)
                              .Add("sitecode", m_service.siteCode);
  http::Request request;
  request.url = address.url();
  request.followRedirects = true;
  request.maxBodyBytes = kAnswerBytes;
  const HttpReply reply = Perform(std::move(request), stop, /*withToken=*/false);
  code = LoginCode(reply);
  if (code == 4) {
    LOG(INFO) << "Login stopped.";
    return {};
  }
  if (code != 0) {
    // The content passes through ForLog because a reply may repeat the digest or a token.
    LOG(INFO) << FormatString("login:--code:%d status code:%d content:%s content_size:%zu %s",
                              code, reply.status, ForLog(reply.data).c_str(), reply.data.size(),
                              reply.errorText.c_str());
  }
  // A refusal, code 1, keeps its body so the caller can read the service's answer; higher codes
  // give an empty text.
  return code <= 1 ? reply.data : std::string();
}

// Sorts an exchange into 0 success, 1 refused, 2 no connection, 3 timeout, 4 stopped and 5 service
// fault. Transport errors are looked at first, since the status counts only once the exchange was
// completed.
int TavixYunApi::LoginCode(const HttpReply& reply) {
  switch (reply.error) {
    case http::Error::Ok:
      break;
    case http::Error::Aborted:
      return 4;
    case http::Error::Timeout:
      return 3;
    case http::Error::Connect:
    case http::Error::Tls:
      return 2;
    default:  // too large, a redirect refused, anything else: the service's fault
      return 5;
  }
  // Only these statuses refuse the request itself, that is the name and password.
  if (reply.status == 400 || reply.status == 401 || reply.status == 403) return 1;
  // A 200 without a body is a fault as well, as it leaves the caller nothing to read.
  if (reply.status != 200 || reply.data.empty()) return 5;
  return 0;
}

HttpReply TavixYunApi::initUploadSignature(const std::string& path, const Sha1Digest& hash,
                                           std::uint64_t size, const StopCheck& stop) {
  // Only the call's name is logged, because the address carries the signature and the token.
  LOG(INFO) << "TavixYunApi::initUploadSignature";
  const Address address = Address(m_service.apiBase, "/upload/initUploadSignature")
                              .Add("sig", m_sig)
                              .Add("token", m_token)
                              .Add("hash", HashText(hash))
                              .Add("path", path)
                              .Add("size", size);
  return Post(address.url(), Target::Api, stop, kAnswerBytes);
}

HttpReply TavixYunApi::uploadDoesObject(const std::string& path, const Sha1Digest& hash,
                                        std::uint64_t size, const StopCheck& stop) {
  const Address address = Address(m_service.apiBase, "/upload/uploadDoesObject")
                              .Add("sig", m_sig)
                              .Add("token", m_token)
                              .Add("hash", HashText(hash))
                              .Add("metaId", "root")
                              .Add("path", path)
                              .Add("size", size)
                              .Add("resType", "vorek");
  return Post(address.url(), Target::Api, stop, kAnswerBytes);
}

// Uses the ticket's signature, not m_sig, and the storage host. The larger limit is needed because
// the answer grows with the number of parts held.
HttpReply TavixYunApi::listPartUpload(const UploadTicket& ticket, const StopCheck& stop) {
  const Address address = Address(m_service.storageBase, "/upload/listPartUpload")
                              .Add("signature", ticket.signature)
                              .Add("expires", ticket.expires)
                              .Add("uploadId", ticket.uploadId)
                              .Add("objectKey", ticket.objectKey);
  return Post(address.url(), Target::Storage, stop, kListingBytes);
}

// The part's bytes are drawn from `cursor` while the request is being sent. partSize must match
// what the cursor yields, since it is both named in the address and declared as the body's length.
HttpReply TavixYunApi::uploadPartObject(UploadBlockCursor& cursor, const UploadTicket& ticket,
                                        int partIndex, std::uint64_t partSize,
                                        const StopCheck& stop) {
  const Address address = Address(m_service.storageBase, "/upload/uploadPartObject")
                              .Add("signature", ticket.signature)
                              .Add("expires", ticket.expires)
                              .Add("uploadId", ticket.uploadId)
                              .Add("objectKey", ticket.objectKey)
                              .Add("partIndex", std::to_string(partIndex))
                              .Add("partSize", partSize);
  HttpReply reply = Post(address.url(), Target::Storage, stop, kAnswerBytes, &cursor, partSize);
  // The switch only chooses a log text; the reply goes back unchanged. A stop by the caller also
  // ends in the default case.
  if (reply.status != 200) {
    switch (reply.error) {
      case http::Error::Timeout:
        LOG(INFO) << "网络太慢了Time Out!!!";
        break;
      case http::Error::Connect:
        LOG(INFO) << "网络情况差，连不上服务器";
        break;
      default:
        LOG(INFO) << "上传失败";
        break;
    }
  }
  return reply;
}

HttpReply TavixYunApi::completePartUpload(const UploadTicket& ticket, const Sha1Digest& hash,
                                          const std::string& path, std::uint64_t size,
                                          const StopCheck& stop) {
  LOG(INFO) << "TavixYunApi::completePartUpload";
  // Goes to the API host, yet carries the ticket's signature beside the token where
  // initUploadSignature sends m_sig.
  const Address address = Address(m_service.apiBase, "/upload/completePartUpload")
                              .Add("signature", ticket.signature)
                              .Add("token", m_token)
                              .Add("expires", ticket.expires)
                              .Add("uploadId", ticket.uploadId)
                              .Add("objectKey", ticket.objectKey)
                              .Add("hash", HashText(hash))
                              .Add("metaId", "root")
                              .Add("path", path)
                              .Add("size", size)
                              .Add("resType", "vorek");
  return Post(address.url(), Target::Api, stop, kAnswerBytes);
}

HttpReply TavixYunApi::createShare(const std::string& dirname, const std::string& basenames,
                                   const std::string& duration, const std::string& size,
                                   bool useCreate, const StopCheck& stop) {
  // useCreate chooses the endpoint and also decides whether shareType is sent; the remaining pairs
  // are the same for both. `basenames` serves as the course name too.
  Address address(m_service.apiBase, useCreate ? "/shares/create" : "/shares/vorcreate");
  address.Add("token", m_token).Add("dirname", dirname).Add("basenames", basenames);
  if (useCreate) address.Add("shareType", "false");
  address.Add("shortId", "true")
      .Add("courseName", basenames)
      .Add("duration", duration)
      .Add("size", size);
  return Post(address.url(), Target::Api, stop, kAnswerBytes);
}

std::string TavixYunApi::ForLog(std::string_view text, const UploadTicket* ticket) const {
  // Masking by member name catches secrets this object does not hold, such as a token that has
  // just arrived. The loop then masks by value, which also works outside JSON.
  std::string out = MaskSecretMembers(text);
  // Without a ticket the last entry is a null pointer, which the loop skips.
  for (const std::string* secret : {&m_md5Password, &m_token, &m_sig, &m_service.signatureSecret,
                                    ticket ? &ticket->signature : nullptr}) {
    if (!secret || secret->empty()) continue;
    ReplaceAll(out, *secret);
    // Inside an address a secret stands percent-encoded, so that spelling has to be searched for
    // separately.
    ReplaceAll(out, UrlEncodeUtf8(*secret));
  }
  return out;
}

HttpReply TavixYunApi::Post(const std::string& url, Target target, const StopCheck& stop,
                            std::size_t maxBodyBytes, UploadBlockCursor* body,
                            std::uint64_t bodySize) const {
  http::Request request;
  request.method = http::Method::Post;
  request.url = url;
  request.maxBodyBytes = maxBodyBytes;
  if (target == Target::Storage) {
    // Empty values remove libcurl's own form content type and "Expect: 100-continue".
    request.headers = {"Content-Type:", "Expect:"};
  } else {
    request.followRedirects = true;
  }
  if (body) {
    request.bodySize = static_cast<std::int64_t>(bodySize);
    // The lambda keeps the bare pointer, so the cursor must live until the transfer ends; it does,
    // because Perform returns only with the finished response.
    request.readBody = [body](char* buffer, std::size_t capacity, std::size_t& filled) {
      return readUploadPart(*body, buffer, capacity, filled);
    };
  }
  return Perform(std::move(request), stop, /*withToken=*/true);
}

HttpReply TavixYunApi::Perform(http::Request request, const StopCheck& stop,
                               bool withToken) const {
  // The token goes only to the host that issued it, never after a redirect elsewhere.
  if (withToken && !m_token.empty()) {
    request.credentialHeaders.push_back(FormatString("token: %s", m_token.c_str()));
  }
  // Set here so that login, API and storage requests share the same limits.
  request.connectTimeout = m_service.connectTimeout;
  request.totalTimeout = m_service.totalTimeout;
  // The callback returns false to end the transfer, hence the negation. An empty `stop` sets no
  // callback, and holding it by reference is enough because the request finishes within this call.
  if (stop) request.onProgress = [&stop](const http::Progress&) { return !stop(); };
  const http::Response response = http::Perform(request);
  // A stop was asked for by the caller, so it is not logged as an error.
  if (response.error != http::Error::Ok && response.error != http::Error::Aborted) {
    LOG(ERROR) << "curl_easy_perform() failed: " << response.errorText;
  }
  HttpReply reply;
  reply.status = static_cast<int>(response.status);
  reply.error = response.error;
  reply.errorText = response.errorText;
  reply.data = response.body;
  return reply;
}
