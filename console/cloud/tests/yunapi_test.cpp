// The cloud client's requests as the service receives them, and the login.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Base64.h"
#include "CloudFixture.h"
#include "LogLines.h"
#include "TestFolder.h"
#include "platform/settings.h"

using fakeservice::RecordedRequest;
using fakeservice::Reply;
namespace fs = std::filesystem;

namespace {

// The hash of an empty file: it has "+" and "=" to encode.
Sha1Digest EmptyFileHash() {
  // The 28 characters end in one "=", so they decode to 20 bytes, the length of a SHA-1 hash. The
  // copy below is bounded only by the decoded text, so a replacement must not be longer than the
  // digest.
  const std::string bytes = Base64Decode("vhvewKp0tNyweZQ+cFKAlsyphfg=");
  Sha1Digest hash{};
  std::copy(bytes.begin(), bytes.end(), hash.begin());
  return hash;
}

// Non-ASCII letters, a space and slashes each take a different form in a query: UTF-8 bytes become
// upper-case %XX, the space becomes "+", and "/" becomes %2F.
const std::string kPath = "课程 A/001/data/video.mp4";
const std::string kPathEncoded = "%E8%AF%BE%E7%A8%8B+A%2F001%2Fdata%2Fvideo.mp4";
const std::string kHashEncoded = "vhvewKp0tNyweZQ%2BcFKAlsyphfg%3D";
// Larger than 2147483647, so a size squeezed through a signed 32-bit integer would show up as a
// wrong number in the query.
constexpr std::uint64_t kBigSize = 3000000000;
// The values hold "+", "/", "=" and a space, so a field that is sent without encoding changes the
// expected text below.
const UploadTicket kTicket{"a+b/c=", "1700", "up 1", "obj/1/data"};
const std::string kTicketEncoded =
    "signature=a%2Bb%2Fc%3D&expires=1700&uploadId=up+1&objectKey=obj%2F1%2Fdata";

// Members are built in the order they are declared, and api_ takes its addresses from fixture_, so
// fixture_ must stay above it.
class Requests : public ::testing::Test {
 protected:
  Requests() : api_(fixture_.Service(), kUser, kPasswordMd5) {}

  // Every path answers 200 as it stands, so the requests are seen as sent.
  void AnswerEverything() {
    // A path that is requested by a test of this fixture has to be listed here, or given its own
    // reply, to be answered with 200.
    for (const char* path :
         {"/api/upload/initUploadSignature", "/api/upload/uploadDoesObject",
          "/api/upload/completePartUpload", "/api/shares/vorcreate", "/api/shares/create",
          "/oss/upload/listPartUpload", "/oss/upload/uploadPartObject"}) {
      fixture_.service().SetReply(path, Reply{200, "{}", "application/json", {}, {}});
    }
  }

  RecordedRequest Last() {
    // EXPECT does not end the function, so with no request recorded a blank one is returned and
    // the caller's comparisons fail instead of reading back() of an empty list.
    const auto requests = fixture_.service().Requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? RecordedRequest{} : requests.back();
  }

  // A block of three bytes in a file of its own, for part requests.
  UploadBlock SmallBlock(std::FILE** file) {
    // The temporary stream is closed at the end of its statement, so the three bytes are in the
    // file before fopen reads it. The caller owns the FILE and must close it after the last cursor
    // has used it.
    const fs::path path = FreshTestFolder("api-") / "part";
    std::ofstream(path, std::ios::binary) << "abc";
    *file = std::fopen(path.c_str(), "rb");
    return UploadBlock{0, 0, {}, 3};
  }

  // A host that never asks the reader to stop and drops the progress, so a part is read to its
  // end.
  struct NoStop : PartReaderHost {
    bool Stopping() const override { return false; }
    void ReportProgress(std::uint64_t) override {}
  } host_;
  CloudFixture fixture_;
  TavixYunApi api_;
};

TEST_F(Requests, QueriesStandInTheServicesOrderWithEveryValueEncoded) {
  AnswerEverything();
  // The token has three characters that need encoding. It is expected raw in the header and
  // encoded in the query, which tells the two uses apart.
  ASSERT_TRUE(api_.setToken("tok+/="));
  const std::string token = "tok%2B%2F%3D";
  // The signature is the MD5 of the raw token followed directly by the secret; hashing the encoded
  // token would give another value.
  const std::string sig = Md5Hex("tok+/=" + fixture_.Service().signatureSecret);
  std::FILE* file = nullptr;
  const UploadBlock block = SmallBlock(&file);
  UploadBlockCursor cursor(block, file, host_);

  // Targets are compared as whole strings, so a swapped, missing or extra parameter fails. The
  // last argument of createShare picks the path: false gives vorcreate, true gives create with
  // shareType=false added.
  const struct {
    const char* name;
    std::function<HttpReply()> send;
    std::string target;
  } cases[] = {
      {"initUploadSignature", [&] { return api_.initUploadSignature(kPath, EmptyFileHash(), kBigSize); },
       "/api/upload/initUploadSignature?sig=" + sig + "&token=" + token + "&hash=" + kHashEncoded +
           "&path=" + kPathEncoded + "&size=3000000000"},
      {"uploadDoesObject", [&] { return api_.uploadDoesObject(kPath, EmptyFileHash(), kBigSize); },
       "/api/upload/uploadDoesObject?sig=" + sig + "&token=" + token + "&hash=" + kHashEncoded +
           "&metaId=root&path=" + kPathEncoded + "&size=3000000000&resType=vorek"},
      {"listPartUpload", [&] { return api_.listPartUpload(kTicket); },
       "/oss/upload/listPartUpload?" + kTicketEncoded},
      {"uploadPartObject", [&] { return api_.uploadPartObject(cursor, kTicket, 5722, 3); },
       "/oss/upload/uploadPartObject?" + kTicketEncoded + "&partIndex=5722&partSize=3"},
      {"completePartUpload",
       [&] { return api_.completePartUpload(kTicket, EmptyFileHash(), kPath, kBigSize); },
       "/api/upload/completePartUpload?signature=a%2Bb%2Fc%3D&token=" + token +
           "&expires=1700&uploadId=up+1&objectKey=obj%2F1%2Fdata&hash=" + kHashEncoded +
           "&metaId=root&path=" + kPathEncoded + "&size=3000000000&resType=vorek"},
      {"createShare of a course",
       [&] { return api_.createShare("", "课程 A", "01:02:03", "3000000000", false); },
       "/api/shares/vorcreate?token=" + token +
           "&dirname=&basenames=%E8%AF%BE%E7%A8%8B+A&shortId=true&courseName=%E8%AF%BE%E7%A8%8B+A"
           "&duration=01%3A02%3A03&size=3000000000"},
      {"createShare of a file",
       [&] { return api_.createShare("", "课程 A/v.mp4", "00:00:00", "12", true); },
       "/api/shares/create?token=" + token +
           "&dirname=&basenames=%E8%AF%BE%E7%A8%8B+A%2Fv.mp4&shareType=false&shortId=true"
           "&courseName=%E8%AF%BE%E7%A8%8B+A%2Fv.mp4&duration=00%3A00%3A00&size=12"},
  };
  // The table holds functions, not replies, so each request is sent inside the loop and Last()
  // sees the one that belongs to the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = c.send();
    EXPECT_EQ(reply.status, 200);
    const RecordedRequest request = Last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.Header("token"), "tok+/=");
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    const bool storage = request.path.rfind("/oss/", 0) == 0;
    if (storage) {
      EXPECT_EQ(request.Header("Content-Type"), "");
      EXPECT_EQ(request.Header("Expect"), "");
    }
  }
  // The cursor reads from this file while its case runs, so it can be closed only after the loop.
  std::fclose(file);
  const auto parts = fixture_.service().RequestsTo("/oss/upload/uploadPartObject");
  // ASSERT ends the test here when the count is wrong, so that parts[0] below exists.
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].body, "abc");
  EXPECT_EQ(parts[0].Header("Content-Length"), "3");
  EXPECT_EQ(fixture_.service().RequestsTo("/oss/upload/listPartUpload")[0].Header("Content-Length"), "0")
      << "an explicit empty body";
}

// Without a token the header must read as empty, while the query still carries the parameter with
// an empty value: "&token=&" is found because another parameter follows it.
TEST_F(Requests, NoTokenHeaderBeforeTheToken) {
  AnswerEverything();
  api_.uploadDoesObject(kPath, EmptyFileHash(), 1);
  api_.listPartUpload(kTicket);
  const auto requests = fixture_.service().Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const RecordedRequest& request : requests) EXPECT_EQ(request.Header("token"), "") << request.path;
  EXPECT_NE(requests[0].target.find("&token=&"), std::string::npos);
  EXPECT_FALSE(api_.IsLogin());
}

// A followed redirect ends at /moved with 200 and its body; a request that does not follow hands
// the 302 itself to the caller. Two of the four cases follow, hence the two requests to /moved at
// the end.
TEST_F(Requests, RedirectsAreFollowedExceptByTheStorageRequests) {
  AnswerEverything();
  fixture_.service().SetReply("/moved", Reply{200, "moved", "text/plain", {}, {}});
  std::FILE* file = nullptr;
  const UploadBlock block = SmallBlock(&file);
  const struct {
    const char* path;
    std::function<HttpReply()> send;
    int status;
  } cases[] = {
      {"/api/upload/uploadDoesObject", [&] { return api_.uploadDoesObject(kPath, EmptyFileHash(), 1); }, 200},
      {"/api/shares/vorcreate", [&] { return api_.createShare("", "c", "00:00:01", "1", false); }, 200},
      {"/oss/upload/listPartUpload", [&] { return api_.listPartUpload(kTicket); }, 302},
      {"/oss/upload/uploadPartObject",
       [&] {
         // The cursor is built inside the function, so it starts at the block's beginning when the
         // request is sent; block and file outlive it.
         UploadBlockCursor cursor(block, file, host_);
         return api_.uploadPartObject(cursor, kTicket, 0, 3);
       },
       302},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The queued reply is used for the next request to this path, ahead of the standing 200 from
    // AnswerEverything.
    fixture_.service().QueueReply(c.path, Reply{302, "", "text/plain", {{"Location", "/moved"}}, {}});
    const HttpReply reply = c.send();
    EXPECT_EQ(reply.status, c.status);
    // Compares two truth values: the body has to be "moved" exactly in the cases that end with
    // 200.
    EXPECT_EQ(reply.data == "moved", c.status == 200);
  }
  std::fclose(file);
  EXPECT_EQ(fixture_.service().RequestsTo("/moved").size(), 2u);
}

TEST_F(Requests, ATokenThatCannotGoIntoAHeaderIsRefused) {
  // A line break in the value would end the header line and let the rest pass as a header of its
  // own. The refused token must leave the client logged out, and a later good one must still be
  // accepted.
  EXPECT_FALSE(api_.setToken("abc\r\nX-Injected: 1"));
  EXPECT_FALSE(api_.IsLogin());
  EXPECT_TRUE(api_.setToken("abc"));
  EXPECT_TRUE(api_.IsLogin());
}

// The expected codes are 0 for success, 1 for a refusal, 2 for no connection and 5 for a reply
// that cannot be used. A 401 counts as a refusal, whereas a 502 or an empty 200 gives 5.
TEST(Login, CodesAsTheServiceAnswers) {
  fakeservice::CloudScript script = Script();
  script.echoTargetInErrors = true;  // the digest comes back in the error body
  const struct {
    const char* name;
    std::string uid;
    std::string md5;
    bool probeDead;
    std::optional<Reply> queued;
    int code;
  } cases[] = {
      {"the right password", kUser, kPasswordMd5, false, std::nullopt, 0},
      {"a wrong password", kUser, Md5Hex("wrong"), false, std::nullopt, 1},
      {"a user name holding a parameter", "bob&sitecode=x", kPasswordMd5, false, std::nullopt, 1},
      {"an empty reply", kUser, kPasswordMd5, false, Reply{200, "", "text/plain", {}, {}}, 5},
      {"a server error", kUser, kPasswordMd5, false, Reply{502, "<html>", "text/html", {}, {}}, 5},
      {"a refusal", kUser, kPasswordMd5, false, Reply{401, "{}", "application/json", {}, {}}, 1},
      {"no connection", kUser, kPasswordMd5, true, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case, so the request count below starts from zero and no queued reply
    // is left over.
    CloudFixture fixture(script);
    CloudService service = fixture.Service();
    // The change is made to a local copy before the client is built from it.
    if (c.probeDead) service.probeAddress = DeadAddress();
    if (c.queued) fixture.service().QueueReply("/sdk/authorizeUseThird", *c.queued);
    TavixYunApi api(service, c.uid, c.md5);
    LogLines log;
    // No case expects -1, so a login that leaves the code unset fails.
    int code = -1;
    const std::string body = api.login(code);
    EXPECT_EQ(code, c.code);
    // The caller gets the body with codes 0 and 1; with 2 and 5 it must be empty, even though the
    // 502 reply carries "<html>".
    EXPECT_EQ(body.empty(), c.code >= 2);
    const auto requests = fixture.service().Requests();
    // With a dead probe address the login must give up before the service receives anything.
    ASSERT_EQ(requests.size(), c.code == 2 ? 0u : 1u);
    EXPECT_TRUE(fixture.cloud().Violations().empty()) << fixture.cloud().Violations()[0];
    if (!requests.empty()) {
      EXPECT_EQ(requests[0].Header("token"), "");
      // For the name "bob&sitecode=x" the "&" and "=" must arrive encoded inside uid. Otherwise
      // the name would add a second sitecode to the query.
      EXPECT_EQ(requests[0].RawParam("uid"), UrlEncode(c.uid));
      EXPECT_EQ(requests[0].RawParam("sitecode"), "pyoaqdpgtr");
    }
    // The script echoes the request target in its error bodies, so logging such a body unmasked
    // would put the password digest in a line.
    for (const std::string& line : log.Lines()) {
      EXPECT_EQ(line.find(c.md5), std::string::npos) << line;
    }
  }
}

// The loop covers the requests made while the fixture logged in as well as the second login.
TEST(Login, ASecondLoginSendsNoToken) {
  CloudFixture fixture;
  const auto api = fixture.LoggedIn();
  int code = -1;
  api->login(code);
  EXPECT_EQ(code, 0);
  for (const RecordedRequest& request : fixture.service().Requests()) {
    EXPECT_EQ(request.Header("token"), "");
  }
}

// Secrets are masked in two ways: by JSON field name, whatever the value, and by known value
// anywhere in the text, whether plain or percent-encoded. Other fields, such as uploadId and path,
// must stay readable.
TEST(ForLogTest, SecretsBecomeStars) {
  CloudService service;
  service.signatureSecret = "S3hr9i+U7oo1p/22";
  TavixYunApi api(service, "u", "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(api.setToken("tk=1/2"));
  // Derived from the token and the secret set above, so ForLog has to work out the same signature
  // to find it in the text.
  const std::string sig = Md5Hex("tk=1/2S3hr9i+U7oo1p/22");
  const UploadTicket ticket{"up+sig/==", "1", "2", "3"};
  // The first case has a space before the colon and an escaped quote in the value, so the mask
  // must run to the real closing quote. In the last case the value never closes; it is masked to
  // the end and a quote is added.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"data":{"signature" : "any\"thing","uploadId":"u1"}})",
       R"({"data":{"signature" : "***","uploadId":"u1"}})"},
      {R"({"token":"x","sig":"y","md5passwd":"z","path":"p"})",
       R"({"token":"***","sig":"***","md5passwd":"***","path":"p"})"},
      {"GET /a?token=tk%3D1%2F2&sig=" + sig + " failed", "GET /a?token=***&sig=*** failed"},
      {"md5 0123456789abcdef0123456789abcdef", "md5 ***"},
      {"bad signature up%2Bsig%2F%3D%3D and up+sig/==", "bad signature *** and ***"},
      {"secret S3hr9i+U7oo1p/22", "secret ***"},
      {R"({"signature":"unterminated)", R"({"signature":"***")"},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(api.ForLog(text, &ticket), masked) << text;
}

TEST(CloudServiceTest, AddressesAndSecretComeFromTheSettings) {
  auto& settings = platform::Settings::Instance();
  // Settings are shared by the whole process, so the defaults have to be checked before the Set
  // calls below change them.
  CloudService service = CloudService::FromSettings();
  EXPECT_EQ(service.siteCode, "pyoaqdpgtr");
  EXPECT_EQ(service.signatureSecret, "") << "no secret in the source";
  for (const std::string* address : {&service.loginBase, &service.apiBase, &service.storageBase,
                                     &service.probeAddress, &service.shareBase}) {
    EXPECT_EQ(address->rfind("https://", 0), 0u) << *address;
    EXPECT_NE(address->find(".example"), std::string::npos) << *address;
  }
  // The trailing slash is there to be dropped: the address is expected back ending in "/api".
  settings.Set("cloud.api_base", "http://127.0.0.1:9/api/");
  settings.Set("cloud.signature_secret", "0123456789ABCDEF");
  // A service holds the values from the time it was made, so it has to be read again to see the
  // new settings.
  service = CloudService::FromSettings();
  EXPECT_EQ(service.apiBase, "http://127.0.0.1:9/api");
  EXPECT_EQ(service.signatureSecret, "0123456789ABCDEF");
}

}  // namespace
