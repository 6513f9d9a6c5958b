/*
 * Answers login, upload and share requests from memory. Handle finds the endpoint by prefix and
 * path, decodes and checks the query, then passes on to Login, Api or Storage. A login yields a
 * token that later requests must carry; initUploadSignature opens an Upload, uploadPartObject
 * fills it with part digests, and completePartUpload turns it into a stored object and drops it.
 * One mutex guards the records and the counter. Violation, CheckToken and CheckTicket lock it
 * themselves, so a caller must not hold it; Error, SigOf and the Stored that takes a path do not
 * lock.
 */
#include "FakeCloud.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace fakeservice {
namespace {

// Length in bytes that completion expects of each part but the last; no part may be longer.
constexpr std::uint64_t kBlockSize = 524288;

// One row of the routing table: the group picks the prefix, the HTTP method and the handler.
struct Endpoint {
  const char* path;
  enum Group { Login, Api, Storage } group;
  std::vector<std::string> keys;  // in the order the service reads them
};

const std::vector<Endpoint>& Endpoints() {
  static const std::vector<Endpoint> endpoints = {
      {"/authorizeUseThird", Endpoint::Login, {"uid", "md5passwd", "sitecode"}},
      {"/upload/initUploadSignature", Endpoint::Api, {"sig", "token", "hash", "path", "size"}},
      {"/upload/uploadDoesObject",
       Endpoint::Api,
       {"sig", "token", "hash", "metaId", "path", "size", "resType"}},
      {"/upload/completePartUpload",
       Endpoint::Api,
       {"signature", "token", "expires", "uploadId", "objectKey", "hash", "metaId", "path", "size",
        "resType"}},
      {"/shares/vorcreate",
       Endpoint::Api,
       {"token", "dirname", "basenames", "shortId", "courseName", "duration", "size"}},
      {"/shares/create",
       Endpoint::Api,
       {"token", "dirname", "basenames", "shareType", "shortId", "courseName", "duration", "size"}},
      {"/upload/listPartUpload",
       Endpoint::Storage,
       {"signature", "expires", "uploadId", "objectKey"}},
      {"/upload/uploadPartObject",
       Endpoint::Storage,
       {"signature", "expires", "uploadId", "objectKey", "partIndex", "partSize"}},
  };
  return endpoints;
}

// The service's own reading of a query value: UTF-8, percent-encoded, "+" for a blank.
std::string Encode(const std::string& text) {
  // Upper-case digits matter: Handle encodes each decoded value again and compares it with what
  // was sent, so "%2f" is refused where "%2F" passes.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // The cast keeps bytes above 127 from turning negative, which isalnum and the shift below
    // could not take: 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Hex(const unsigned char* bytes, std::size_t length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// Returns the raw digest bytes, 16 for MD5 and 20 for SHA-1; callers pass them on to Hex or
// Base64.
std::string Digest(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), size);
}

std::string Base64(const std::string& bytes) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte that resize cuts off again: 20
  // bytes need 4 * 7 + 1 = 29 and leave 28 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string RandomBytes(int count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count);
  return bytes;
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// An empty text, a sign or a blank fails. It has to come before std::stoull, which throws on text
// without digits.
bool IsNumber(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                       [](char c) { return c >= '0' && c <= '9'; });
}

// Gives the first value under the key, or an empty string when there is none. Api relies on the
// latter: it reads hash for the share requests too, which have no such key.
std::string Param(const std::vector<std::pair<std::string, std::string>>& params,
                  const std::string& key) {
  for (const auto& [name, value] : params) {
    if (name == key) return value;
  }
  return {};
}

}  // namespace

FakeCloud::FakeCloud(CloudScript script) : script_(std::move(script)) {}

// Hexadecimal MD5 of the token followed directly by the secret. It reads only the constant script,
// so Secrets can call it while holding the mutex.
std::string FakeCloud::SigOf(const std::string& token) const {
  const std::string md5 = Digest(EVP_md5(), token + script_.signatureSecret);
  return Hex(reinterpret_cast<const unsigned char*>(md5.data()), md5.size());
}

// The checks go from address to encoding, parameter order and method. A group handler runs only
// after them, so it can count on each key of its row being present exactly once.
Reply FakeCloud::Handle(const RecordedRequest& request) {
  const Endpoint* endpoint = nullptr;
  std::string prefix;
  for (const Endpoint& candidate : Endpoints()) {
    const std::string& group = candidate.group == Endpoint::Login  ? script_.loginPrefix
                               : candidate.group == Endpoint::Api ? script_.apiPrefix
                                                                   : script_.storagePrefix;
    if (request.path == group + candidate.path) {
      endpoint = &candidate;
      prefix = group;
    }
  }
  if (!endpoint) {
    // A known path under another prefix is noted as a violation; a path that ends like no row gets
    // a plain 404 and leaves no note.
    for (const Endpoint& candidate : Endpoints()) {
      const std::string tail = candidate.path;
      if (request.path.size() > tail.size() &&
          request.path.compare(request.path.size() - tail.size(), tail.size(), tail) == 0) {
        return Violation(request, "asked below the wrong base address");
      }
    }
    return Error(request, 404, "no such request");
  }

  Params params;
  std::vector<std::string> keys;
  std::size_t start = 0;
  // With "<=" a trailing "&" yields one more, empty key, which the order check then refuses. An
  // empty query skips the loop.
  while (!request.query.empty() && start <= request.query.size()) {
    std::size_t end = request.query.find('&', start);
    if (end == std::string::npos) end = request.query.size();
    const std::string pair = request.query.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    const std::string key = pair.substr(0, eq);
    const std::string raw = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
    const std::string value = PercentDecode(raw);
    // Encoding the decoded value must give back the exact text sent: "a%20b" decodes to "a b",
    // which encodes to "a+b", so it is refused.
    if (Encode(value) != raw) return Violation(request, "the value of " + key + " is not encoded");
    keys.push_back(key);
    params.emplace_back(key, value);
    start = end + 1;
  }
  // Compares order and number at once: a swapped, missing, extra or repeated key fails.
  if (keys != endpoint->keys) return Violation(request, "parameters out of order or missing");
  const bool isGet = endpoint->group == Endpoint::Login;
  if (request.method != (isGet ? "GET" : "POST")) return Violation(request, "wrong method");

  const std::string path = endpoint->path;
  switch (endpoint->group) {
    case Endpoint::Login:
      return Login(request, params);
    case Endpoint::Api:
      return Api(path, request, params);
    case Endpoint::Storage:
      return Storage(path, request, params);
  }
  return Error(request, 404, "no such request");
}

// Wrong credentials get a 403 without a violation, so a test can try them and still find none
// noted. A token header or a wrong site code does count as one.
Reply FakeCloud::Login(const RecordedRequest& request, const Params& params) {
  if (!request.Header("token").empty()) return Violation(request, "a token header at login");
  if (Param(params, "sitecode") != script_.siteCode) return Violation(request, "wrong site code");
  const auto user = script_.users.find(Param(params, "uid"));
  if (user == script_.users.end() || user->second != Param(params, "md5passwd")) {
    return Error(request, 403, "wrong user name or password");
  }
  // The temporary string from RandomBytes lives until the end of this statement, so Hex can still
  // read its data.
  const std::string token = "tk" + Hex(reinterpret_cast<const unsigned char*>(RandomBytes(12).data()), 12);
  std::lock_guard lock(mutex_);
  tokens_.push_back(token);
  return Reply{200, "{\"token\":" + Json(token) + "}", "application/json", {}, {}};
}

// Accepts each token Login has given out, without expiry. A missing or unknown one gets a 401 but
// no violation.
std::string FakeCloud::CheckToken(const RecordedRequest& request, Reply& reply) {
  const std::string token = request.Header("token");
  {
    std::lock_guard lock(mutex_);
    if (!token.empty() && std::find(tokens_.begin(), tokens_.end(), token) != tokens_.end()) {
      return token;
    }
  }
  reply = Error(request, 401, "not logged in");
  return {};
}

// Finds the upload by id and compares the other three values with those handed out at its start.
// The pointer outlives the lock: std::map entries keep their address when others are added, but
// the erase at completion ends it. Callers lock again before they use the parts.
FakeCloud::Upload* FakeCloud::CheckTicket(const RecordedRequest& request, const Params& params,
                                          Reply& reply) {
  std::lock_guard lock(mutex_);
  const auto upload = uploads_.find(Param(params, "uploadId"));
  if (upload == uploads_.end() || upload->second.signature != Param(params, "signature") ||
      upload->second.expires != Param(params, "expires") ||
      upload->second.objectKey != Param(params, "objectKey")) {
    // Written directly, because Violation would lock the mutex that is already held here.
    violations_.push_back(request.path + ": not the values of a started upload");
    reply = Error(request, 403, "bad upload signature");
    return nullptr;
  }
  return &upload->second;
}

Reply FakeCloud::Api(const std::string& path, const RecordedRequest& request,
                     const Params& params) {
  Reply reply;
  const std::string token = CheckToken(request, reply);
  if (token.empty()) return reply;
  // The token travels in the header and in the query, and both must agree.
  if (Param(params, "token") != token) return Violation(request, "the token parameter is another");
  const std::string hash = Param(params, "hash");
  const std::string size = Param(params, "size");

  if (path == "/upload/initUploadSignature" || path == "/upload/uploadDoesObject") {
    if (Param(params, "sig") != SigOf(token)) return Violation(request, "wrong sig");
  }
  if (path.rfind("/upload/", 0) == 0) {
    // The 20 bytes of a SHA-1 make 28 Base64 characters, the last of them "=".
    if (hash.size() != 28 || hash.back() != '=') return Violation(request, "hash is no Base64 digest");
    if (!IsNumber(size)) return Violation(request, "size is no number");
    if (path != "/upload/initUploadSignature" &&
        (Param(params, "metaId") != "root" || Param(params, "resType") != "vorek")) {
      return Violation(request, "wrong metaId or resType");
    }
  }
  // Upload requests have passed IsNumber by now; a share with a bad size gets 0 here and is
  // refused further down.
  const std::uint64_t bytes = IsNumber(size) ? std::stoull(size) : 0;

  if (path == "/upload/uploadDoesObject") {
    std::lock_guard lock(mutex_);
    // A known hash of the same size is stored again under the new path. The return has to follow
    // push_back at once, since the vector may move and leave `object` and the loop dangling. A
    // miss is a 404 and no violation.
    for (const StoredObject& object : stored_) {
      if (object.hash == hash && object.size == bytes) {
        stored_.push_back(StoredObject{Param(params, "path"), hash, bytes, true, {}});
        return Stored(Param(params, "path"));
      }
    }
    return Error(request, 404, "unknown content");
  }
  if (path == "/upload/initUploadSignature") {
    std::lock_guard lock(mutex_);
    // Uploads and shares draw on the same counter. With n = 1 the id is "up1", expires "170001"
    // and the object key "obj/1/data".
    const std::string n = std::to_string(++counter_);
    Upload upload;
    upload.path = Param(params, "path");
    upload.hash = hash;
    upload.size = bytes;
    upload.signature = Base64(RandomBytes(16));  // "+", "/" and "=" must travel encoded
    upload.expires = "17000" + n;
    upload.objectKey = "obj/" + n + "/data";
    const std::string id = "up" + n;
    const std::string body = "{\"code\":0,\"data\":{\"signature\":" + Json(upload.signature) +
                             ",\"expires\":" + Json(upload.expires) +
                             ",\"uploadId\":" + Json(id) +
                             ",\"objectKey\":" + Json(upload.objectKey) + "}}";
    // Kept apart from the upload, so Secrets still lists it after completion has erased the entry.
    signatures_.push_back(upload.signature);
    uploads_[id] = std::move(upload);
    return Reply{200, body, "application/json", {}, {}};
  }
  if (path == "/upload/completePartUpload") {
    Upload* upload = CheckTicket(request, params, reply);
    if (!upload) return reply;
    std::lock_guard lock(mutex_);
    if (upload->path != Param(params, "path") || upload->hash != hash || upload->size != bytes) {
      violations_.push_back(request.path + ": completes another file than it started");
      return Error(request, 400, "another file");
    }
    // One part more than there are full blocks: 1000000 bytes make 2 parts of 524288 and 475712;
    // exactly 524288 also make 2, the second of 0 bytes; an empty file makes one part of 0 bytes.
    const std::uint64_t count = bytes / kBlockSize + 1;
    std::string joined;
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto part = upload->parts.find(static_cast<int>(i));
      const std::uint64_t expected = i + 1 < count ? kBlockSize : bytes - (count - 1) * kBlockSize;
      if (part == upload->parts.end() || part->second.size != expected) {
        violations_.push_back(request.path + ": part " + std::to_string(i) + " missing or of the wrong size");
        return Error(request, 400, "parts missing");
      }
      // Turns the 40 hexadecimal digits back into 20 raw bytes, because the file hash is taken
      // over the raw part digests in index order.
      for (std::size_t k = 0; k < part->second.sha1.size(); k += 2) {
        joined += static_cast<char>(std::stoi(part->second.sha1.substr(k, 2), nullptr, 16));
      }
    }
    // The hash covers the joined part digests, not the file's bytes. After this refusal, as after
    // those above, the upload stays, so a client can send parts again and complete once more.
    if (Base64(Digest(EVP_sha1(), joined)) != hash) {
      violations_.push_back(request.path + ": the parts do not make the announced hash");
      return Error(request, 400, "hash mismatch");
    }
    // Copied because the erase destroys the upload. From then on the same id fails in CheckTicket
    // with 403.
    const std::string remote = upload->path;
    stored_.push_back(StoredObject{remote, hash, bytes, false, Param(params, "uploadId")});
    uploads_.erase(Param(params, "uploadId"));
    return Stored(remote);
  }
  // The shares.
  const bool create = path == "/shares/create";
  // vorcreate has no shareType, so only create is checked for it. The duration is recorded as
  // sent.
  if (Param(params, "shortId") != "true" || (create && Param(params, "shareType") != "false") ||
      Param(params, "courseName") != Param(params, "basenames") || !IsNumber(size)) {
    return Violation(request, "share values");
  }
  std::lock_guard lock(mutex_);
  // For example "k3-x_Q~". The reply puts a blank on either side while the recorded Share has
  // none, so the two match only after trimming.
  const std::string id = "k" + std::to_string(++counter_) + "-x_Q~";
  shares_.push_back(Share{create ? "create" : "vorcreate", Param(params, "basenames"),
                          Param(params, "duration"), size, id});
  return Reply{200, "{\"shareid\":" + Json(" " + id + " ") + "}", "application/json", {}, {}};
}

Reply FakeCloud::Storage(const std::string& path, const RecordedRequest& request,
                         const Params& params) {
  Reply reply;
  if (CheckToken(request, reply).empty()) return reply;
  // Header gives an empty string for a missing header, so one sent with an empty value passes as
  // well.
  if (!request.Header("Expect").empty() || !request.Header("Content-Type").empty()) {
    return Violation(request, "an Expect or Content-Type header on a storage request");
  }
  Upload* upload = CheckTicket(request, params, reply);
  if (!upload) return reply;
  if (path == "/upload/listPartUpload") {
    if (!request.body.empty()) return Violation(request, "a listing with a body");
    std::lock_guard lock(mutex_);
    std::string list;
    // The map yields ascending part numbers, whatever order the parts came in.
    for (const auto& [index, part] : upload->parts) {
      list += (list.empty() ? "" : ",") + std::string("{\"partNumber\":") + std::to_string(index) +
              ",\"size\":" + std::to_string(part.size) + "}";
    }
    return Reply{200, "{\"data\":[" + list + "]}", "application/json", {}, {}};
  }
  const std::string index = Param(params, "partIndex");
  const std::string size = Param(params, "partSize");
  // IsNumber stands first because stoull throws on text without digits. A part of 0 bytes passes,
  // as a file of whole blocks needs one at its end.
  if (!IsNumber(index) || !IsNumber(size) || request.Header("Content-Length") != size ||
      request.body.size() != std::stoull(size) || request.body.size() > kBlockSize) {
    return Violation(request, "part size, Content-Length and body disagree");
  }
  const std::string sha1 = Digest(EVP_sha1(), request.body);
  ReceivedPart part{Param(params, "uploadId"), std::stoi(index), request.body.size(),
                    Hex(reinterpret_cast<const unsigned char*>(sha1.data()), sha1.size())};
  std::lock_guard lock(mutex_);
  // A repeated index adds another record to parts_ but replaces the part in the upload, so
  // completion uses the one received last.
  parts_.push_back(part);
  upload->parts[part.index] = part;
  return Reply{200, "{\"code\":0}", "application/json", {}, {}};
}

// Only builds the reply; the callers have already stored the object and still hold the mutex.
Reply FakeCloud::Stored(const std::string& path) {
  return Reply{200, "{\"videoPath\":" + Json("Cloud/" + path) + ",\"path\":" + Json(path) + "}",
               "application/json", {}, {}};
}

// The note names the path without the query, so parameter values do not get into it.
Reply FakeCloud::Violation(const RecordedRequest& request, const std::string& what) {
  {
    std::lock_guard lock(mutex_);
    violations_.push_back(request.path + ": " + what);
  }
  return Error(request, 400, what);
}

Reply FakeCloud::Error(const RecordedRequest& request, int status, const std::string& what) const {
  std::string body = "{\"error\":" + Json(what);
  if (script_.echoTargetInErrors) body += ",\"request\":" + Json(request.target);
  return Reply{status, body + "}", "application/json", {}, {}};
}

// Returns a copy made under the lock, so a test can read it while requests still arrive.
std::vector<std::string> FakeCloud::Violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

std::vector<FakeCloud::StoredObject> FakeCloud::Stored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

std::vector<FakeCloud::ReceivedPart> FakeCloud::Parts() const {
  std::lock_guard lock(mutex_);
  return parts_;
}

std::vector<FakeCloud::Share> FakeCloud::Shares() const {
  std::lock_guard lock(mutex_);
  return shares_;
}

std::vector<std::string> FakeCloud::Secrets() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> secrets = tokens_;
  // The sig values are not recorded anywhere, so they are computed again from each token.
  for (const std::string& token : tokens_) secrets.push_back(SigOf(token));
  secrets.insert(secrets.end(), signatures_.begin(), signatures_.end());
  secrets.push_back(script_.signatureSecret);
  return secrets;
}

// Tokens, running uploads and received parts stay. Stored() is empty afterwards, and
// uploadDoesObject answers 404 until something is stored again.
void FakeCloud::ForgetContents() {
  std::lock_guard lock(mutex_);
  stored_.clear();
}

}  // namespace fakeservice
