// The cloud-storage service as the console's cloud client meets it, played below three path
// prefixes of one FakeService (login, API, object storage). It checks every request the way the
// service reads it: parameter order, percent-encoding, the token header, `sig`, the upload
// values, the part sizes and the storage requests' headers. A request that breaks a rule is
// answered 400/403 and noted as a violation, so a test asserts there were none. It keeps the
// contents it knows by hash (instant upload), lists the parts an upload holds (number and
// size), assembles the parts of an upload at completion
// and recomputes the file hash, and hands out share ids. Only digests of the parts are kept,
// so a file of gigabytes costs no memory.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FakeService.h"

namespace fakeservice {

struct CloudScript {
  std::string loginPrefix = "/sdk";
  std::string apiPrefix = "/api";
  std::string storagePrefix = "/oss";
  std::string siteCode = "pyoaqdpgtr";
  std::string signatureSecret = "K7#qv2!Lp9@xZ4&w";
  std::map<std::string, std::string> users;  // uid → MD5 (hexadecimal) of the password
  // Every error reply repeats the request's target (a careless service), so a client that logs
  // bodies as they come would log its secrets.
  bool echoTargetInErrors = false;
};

class FakeCloud {
 public:
  explicit FakeCloud(CloudScript script);

  Reply Handle(const RecordedRequest& request);

  struct StoredObject {
    std::string path;  // decoded
    std::string hash;  // Base64, as sent
    std::uint64_t size = 0;
    bool instant = false;  // stored by hash, no part sent
    std::string uploadId;  // of the parts it was made of; empty when instant
  };
  struct ReceivedPart {
    std::string uploadId;
    int index = 0;
    std::uint64_t size = 0;
    std::string sha1;  // of the part's bytes, lower-case hexadecimal
  };
  struct Share {
    std::string form;  // "vorcreate" or "create"
    std::string basenames;
    std::string duration;
    std::string size;
    std::string id;
  };

  std::vector<std::string> Violations() const;
  std::vector<StoredObject> Stored() const;  // in the order they were stored
  std::vector<ReceivedPart> Parts() const;   // in the order they came
  std::vector<Share> Shares() const;
  // Every token, signature and upload signature handed out, and the shared secret: none of
  // them may reach a log line.
  std::vector<std::string> Secrets() const;
  // The MD5 signature that goes with a token.
  std::string SigOf(const std::string& token) const;
  // Forgets the stored contents (the next upload goes in parts again).
  void ForgetContents();

 private:
  struct Upload {
    std::string path;
    std::string hash;
    std::uint64_t size = 0;
    std::string signature;
    std::string expires;
    std::string objectKey;
    std::map<int, ReceivedPart> parts;
  };
  using Params = std::vector<std::pair<std::string, std::string>>;  // decoded, in order

  Reply Login(const RecordedRequest& request, const Params& params);
  Reply Api(const std::string& path, const RecordedRequest& request, const Params& params);
  Reply Storage(const std::string& path, const RecordedRequest& request, const Params& params);
  Reply Violation(const RecordedRequest& request, const std::string& what);
  Reply Error(const RecordedRequest& request, int status, const std::string& what) const;
  Reply Stored(const std::string& path);
  // The token of the header, checked; empty (and `reply` set) when the request may not go on.
  std::string CheckToken(const RecordedRequest& request, Reply& reply);
  Upload* CheckTicket(const RecordedRequest& request, const Params& params, Reply& reply);

  const CloudScript script_;
  mutable std::mutex mutex_;
  std::vector<std::string> violations_;
  std::vector<std::string> tokens_;
  std::vector<std::string> signatures_;  // of every upload started
  std::vector<StoredObject> stored_;
  std::vector<ReceivedPart> parts_;
  std::vector<Share> shares_;
  std::map<std::string, Upload> uploads_;  // by upload id
  int counter_ = 0;
};

}  // namespace fakeservice
