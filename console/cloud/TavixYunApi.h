// The console's client of the cloud-storage service: the login, the token and the request
// signature, and one operation per REST request that the upload uses (instant upload by file
// hash, the multi-part upload, the share). Every request is one blocking exchange through the
// HTTP layer; the client reads no reply, it hands the status and the body to the caller.
//
// One client exists per login and is shared (std::shared_ptr): a running upload keeps it
// alive after a logout or a new login. login and setToken run before any upload; afterwards
// the client is only read, from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "UploadBlocks.h"
#include "http/client.h"

// Where the service is and what it shares with the client: the settings "cloud.*". The address
// defaults are names that never resolve, so nothing leaves the machine until they are set.
struct CloudService {
  std::string loginBase;        // cloud.login_base: the login service
  std::string apiBase;          // cloud.api_base: upload signatures, instant upload, shares
  std::string storageBase;      // cloud.storage_base: the object storage that takes the parts
  std::string probeAddress;     // cloud.probe_address: the connectivity test before a login
  std::string shareBase;        // cloud.share_base: scheme and host of the share pages
  std::string siteCode;         // cloud.site_code
  std::string signatureSecret;  // cloud.signature_secret: 16 characters; never logged
  std::chrono::milliseconds probeTimeout{5000};
  std::chrono::milliseconds connectTimeout{60000};
  std::chrono::milliseconds totalTimeout{60000};

  static CloudService FromSettings();
};

// What a request brought back.
struct HttpReply {
  int status = -1;  // HTTP status; 0 when no response came; -1 when nothing was attempted
  http::Error error = http::Error::Ok;
  std::string errorText;  // the HTTP layer's words when error is not Ok
  std::string data;  // the body as it came
};

// The four values of one multi-part upload, as initUploadSignature hands them out.
struct UploadTicket {
  std::string signature;  // a credential of the storage requests; never logged
  std::string expires;
  std::string uploadId;
  std::string objectKey;
};

class TavixYunApi {
 public:
  // Asked while a request runs; true aborts it (http::Error::Aborted).
  using StopCheck = std::function<bool()>;

  TavixYunApi(CloudService service, std::string uid, std::string md5Password);
  TavixYunApi(const TavixYunApi&) = delete;
  TavixYunApi& operator=(const TavixYunApi&) = delete;

  bool IsLogin() const { return m_isLogin; }
  // Keeps the token and derives the signature. A token that could not go into a header line
  // (control characters) is refused: false, and the client stays logged out.
  bool setToken(std::string token);
  // Whether the service's connectivity-test address answers a connection.
  bool checkConnection() const;

  // One login request. code: 0 status 200 with a body (the reply text is returned), 1 the name
  // and password refused (400, 401, 403; the reply text is returned), 2 no connection or a
  // peer that failed its certificate (nothing usable was sent), 3 a time-out, 4 stopped by
  // `stop`, 5 the service failed (another status, an empty, oversized or redirected-away
  // answer). The caller reads the token.
  std::string login(int& code, const StopCheck& stop = {});
  // The code of `login` for a reply.
  static int LoginCode(const HttpReply& reply);

  HttpReply initUploadSignature(const std::string& path, const Sha1Digest& hash,
                                std::uint64_t size, const StopCheck& stop = {});
  // 200: the service holds the content already; 400 refused; 404 unknown, send the parts.
  HttpReply uploadDoesObject(const std::string& path, const Sha1Digest& hash, std::uint64_t size,
                             const StopCheck& stop = {});
  HttpReply listPartUpload(const UploadTicket& ticket, const StopCheck& stop = {});
  // The body comes from `cursor` as the transfer asks; Content-Length is partSize.
  HttpReply uploadPartObject(UploadBlockCursor& cursor, const UploadTicket& ticket, int partIndex,
                             std::uint64_t partSize, const StopCheck& stop = {});
  HttpReply completePartUpload(const UploadTicket& ticket, const Sha1Digest& hash,
                               const std::string& path, std::uint64_t size,
                               const StopCheck& stop = {});
  // useCreate false: the course-share form ("/shares/vorcreate"), true: the file-share form.
  HttpReply createShare(const std::string& dirname, const std::string& basenames,
                        const std::string& duration, const std::string& size, bool useCreate,
                        const StopCheck& stop = {});

  // `text` fit for a log line: the values of "signature", "token", "sig" and "md5passwd"
  // members masked, and every secret this client knows (the password digest, the token, the
  // signature, the shared secret and the ticket's signature, as they are and percent-encoded)
  // replaced by "***".
  std::string ForLog(std::string_view text, const UploadTicket* ticket = nullptr) const;

  const CloudService& service() const { return m_service; }

 private:
  enum class Target { Api, Storage };
  HttpReply Post(const std::string& url, Target target, const StopCheck& stop,
                 std::size_t maxBodyBytes, UploadBlockCursor* body = nullptr,
                 std::uint64_t bodySize = 0) const;
  HttpReply Perform(http::Request request, const StopCheck& stop, bool withToken) const;

  const CloudService m_service;
  const std::string m_uid;
  const std::string m_md5Password;
  std::string m_token;
  std::string m_sig;
  bool m_isLogin = false;
};
