// One login against the played cloud service: success, each failure code with its message and
// the replies whose token cannot be used.
#include <gtest/gtest.h>

#include "CloudFixture.h"
#include "CloudLogin.h"

using fakeservice::Reply;

namespace {

// A token counts only with code 0: the rows with 1, 5 and 9 carry a good one and still give none.
// Codes 4 and 9 give neither token nor message, so an empty message alone does not mean success.
TEST(LoginReplies, CodesAndTokensGiveTheirVerdicts) {
  const struct {
    int code;
    const char* reply;
    const char* token;
    const wchar_t* message;
  } cases[] = {
      {0, R"({"token":"tk1"})", "tk1", L""},
      {0, R"({"other":"tk1"})", "", kLoginServiceFailed},
      {0, R"({"token":""})", "", kLoginServiceFailed},
      {0, R"({"token":5})", "", kLoginServiceFailed},
      {0, R"({"token":{"a":1}})", "", kLoginServiceFailed},
      {0, R"(["token"])", "", kLoginServiceFailed},
      {0, "not json", "", kLoginServiceFailed},
      {0, "{}", "", kLoginServiceFailed},
      {1, R"({"token":"tk1"})", "", L"用户名或密码错误"},
      {2, "", "", L"网络连接失败"},
      {3, "", "", L"网络连接超时"},
      {4, "", "", L""},
      {5, R"({"token":"tk1"})", "", kLoginServiceFailed},
      {9, R"({"token":"tk1"})", "", L""},
  };
  for (const auto& c : cases) {
    const LoginVerdict verdict = JudgeLoginReply(c.code, c.reply);
    EXPECT_EQ(verdict.token, c.token) << c.code << " " << c.reply;
    EXPECT_EQ(verdict.message, c.message) << c.code << " " << c.reply;
  }
}

TEST(Login, AgainstThePlayedServiceEachOutcome) {
  CloudFixture fixture;
  const LoginResult good = RunLogin(fixture.Service(), kUser, kPasswordMd5);
  // Stops here on a null client, because the checks below call through it.
  ASSERT_TRUE(good.client);
  EXPECT_TRUE(good.ok);
  EXPECT_TRUE(good.client->IsLogin());
  EXPECT_TRUE(good.message.empty());

  const LoginResult wrong = RunLogin(fixture.Service(), kUser, Md5Hex("wrong"));
  EXPECT_FALSE(wrong.ok);
  EXPECT_FALSE(wrong.client);  // nothing to replace the login in place with
  EXPECT_EQ(wrong.message, L"用户名或密码错误");

  // Answers without a usable token, and a token that cannot go into a header.
  for (const char* body : {R"({"token":""})", R"({"user":"teacher"})", "", "{\"token\":\"a\\nb\"}"}) {
    // A queued reply is set before each login and stands in for the service's own answer. In the
    // last body the JSON escape decodes to a real newline, which would end the header line early.
    fixture.service().QueueReply("/sdk/authorizeUseThird", Reply{200, body, "application/json", {}, {}});
    const LoginResult unusable = RunLogin(fixture.Service(), kUser, kPasswordMd5);
    EXPECT_FALSE(unusable.ok) << body;
    EXPECT_EQ(unusable.message, kLoginServiceFailed) << body;
  }
  EXPECT_TRUE(fixture.cloud().Violations().empty());

  CloudService dead = fixture.Service();
  // The probe address is dead as well, so nothing answers at all and the message speaks of the
  // connection, not of the service.
  dead.loginBase = dead.probeAddress = DeadAddress();
  EXPECT_EQ(RunLogin(dead, kUser, kPasswordMd5).message, L"网络连接失败");
}

TEST(Login, AStopEndsAStalledRequestWithoutAMessage) {
  CloudFixture fixture;
  fakeservice::Reply stall;
  stall.delay = std::chrono::minutes(5);
  fixture.service().QueueReply("/sdk/authorizeUseThird", stall);
  const auto start = std::chrono::steady_clock::now();
  // The callback asks for a stop once 300 ms have passed. The reply is held back for five minutes,
  // so finishing within four seconds can only come from the stop. It leaves no message, because
  // nothing failed that a user should be told about.
  const LoginResult stopped = RunLogin(fixture.Service(), kUser, kPasswordMd5, [start] {
    return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
  });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_FALSE(stopped.ok);
  EXPECT_TRUE(stopped.message.empty());
}

// No client is made, and the empty request list shows that the refusal comes before any network
// traffic.
TEST(Login, EmptyNameOrDigestSendsNothing) {
  CloudFixture fixture;
  EXPECT_FALSE(RunLogin(fixture.Service(), "", kPasswordMd5).client);
  EXPECT_FALSE(RunLogin(fixture.Service(), kUser, "").client);
  EXPECT_TRUE(fixture.service().Requests().empty());
}

}  // namespace
