// The trust file, "https only" and the announced length, against the TLS fake service.
#include "http/client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "FakeService.h"
#include "platform/settings.h"

using namespace std::chrono_literals;
using fakeservice::FakeService;
using fakeservice::Reply;
using fakeservice::StreamedReply;

namespace {

// Fixture with one TLS service and one plain one. SetUp writes the TLS service's own certificate
// to a file and names it in http.ca_file, so the self-signed peer passes verification. TearDown
// sets it back, because the setting is shared through Settings::Instance() and the path would
// otherwise carry over to later tests.
class TrustedService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tls_.running());
    ASSERT_TRUE(plain_.running());
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    caFile_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fake-service-ca.pem";
    ASSERT_TRUE(tls_.WriteCertificate(caFile_));
    platform::Settings::Instance().Set("http.ca_file", caFile_);
  }
  void TearDown() override { platform::Settings::Instance().Set("http.ca_file", ""); }

  static http::Response Fetch(const std::string& url, bool httpsOnly) {
    http::Request request;
    request.url = url;
    request.totalTimeout = 5000ms;
    request.followRedirects = true;
    request.httpsOnly = httpsOnly;
    return http::Perform(request);
  }

  FakeService tls_{FakeService::Scheme::HttpsSelfSigned};
  FakeService plain_;
  std::string caFile_;
};

}  // namespace

TEST_F(TrustedService, TheTrustFileVerifiesThePeerAndAMissingOneTrustsNothing) {
  tls_.SetReply("/s", Reply{200, "secret", "text/plain", {}, {}});
  const auto trusted = Fetch(tls_.baseUrl() + "/s", true);
  EXPECT_TRUE(trusted.ok()) << trusted.errorText;
  EXPECT_EQ(trusted.body, "secret");
  EXPECT_TRUE(http::CanConnect(tls_.baseUrl(), 2000ms));

  // Names a file that does not exist, while the service and its certificate stay the same. The
  // next request must fail with Tls, so a change of the setting has to count for later transfers
  // and a missing file must not fall back to other trust.
  platform::Settings::Instance().Set("http.ca_file", caFile_ + ".missing");
  const auto untrusted = Fetch(tls_.baseUrl() + "/s", true);
  EXPECT_EQ(untrusted.error, http::Error::Tls) << untrusted.errorText;
  EXPECT_TRUE(untrusted.body.empty());
  EXPECT_EQ(tls_.RequestsTo("/s").size(), 1u);  // only the trusted one came through
}

TEST_F(TrustedService, HttpsOnlyHoldsForTheRequestAndItsRedirects) {
  plain_.SetReply("/p", Reply{200, "plain", "text/plain", {}, {}});
  tls_.SetReply("/t", Reply{200, "tls", "text/plain", {}, {}});
  tls_.SetReply("/to-tls", Reply{302, "", "text/plain", {{"Location", tls_.baseUrl() + "/t"}}, {}});
  tls_.SetReply("/to-plain", Reply{302, "", "text/plain", {{"Location", plain_.baseUrl() + "/p"}}, {}});
  struct Case {
    std::string url;
    bool httpsOnly;
    std::string body;  // empty: refused
  };
  const Case cases[] = {
      {plain_.baseUrl() + "/p", true, ""},
      {plain_.baseUrl() + "/p", false, "plain"},
      {tls_.baseUrl() + "/to-tls", true, "tls"},
      {tls_.baseUrl() + "/to-plain", true, ""},
      {tls_.baseUrl() + "/to-plain", false, ""},  // a redirect never leaves https
  };
  for (const Case& c : cases) {
    // Counted before the fetch, because the second case does reach /p: for the fourth case the
    // count is 1 before and must still be 1 after. The error alone would not show a request that
    // was sent and then refused.
    const std::size_t before = plain_.RequestsTo("/p").size();
    const auto response = Fetch(c.url, c.httpsOnly);
    if (c.body.empty()) {
      EXPECT_NE(response.error, http::Error::Ok) << c.url;
      EXPECT_EQ(plain_.RequestsTo("/p").size(), before) << c.url << ": the plain service was asked";
    } else {
      EXPECT_TRUE(response.ok()) << c.url << ": " << response.errorText;
      EXPECT_EQ(response.body, c.body) << c.url;
    }
  }
}

TEST_F(TrustedService, TheAnnouncedLengthIsReportedAndAShortBodyIsAnError) {
  const std::string body(100000, 'z');
  StreamedReply withLength;
  withLength.body = body;
  tls_.SetStreamedReply("/length", withLength);
  StreamedReply chunked = withLength;
  chunked.announceLength = false;
  tls_.SetStreamedReply("/chunked", chunked);
  StreamedReply shortBody = withLength;
  // Announces 100000 bytes but sends 40000, so the transfer ends 60000 short. The check at the end
  // accepts any error, as long as the cut body is not taken for a whole one.
  shortBody.sendBytes = 40000;
  tls_.SetStreamedReply("/short", shortBody);

  auto response = Fetch(tls_.baseUrl() + "/length", true);
  EXPECT_TRUE(response.ok()) << response.errorText;
  EXPECT_EQ(response.contentLength, 100000);
  EXPECT_EQ(response.body, body);

  response = Fetch(tls_.baseUrl() + "/chunked", true);
  EXPECT_TRUE(response.ok()) << response.errorText;
  // Without an announced length the field keeps -1 although 100000 bytes arrived: it reports what
  // the service said, not what was counted.
  EXPECT_EQ(response.contentLength, -1);
  EXPECT_EQ(response.body, body);

  response = Fetch(tls_.baseUrl() + "/short", true);
  EXPECT_NE(response.error, http::Error::Ok);
  EXPECT_FALSE(response.ok());
}
