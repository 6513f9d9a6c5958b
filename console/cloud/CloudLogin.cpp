/*
 * Logs in with a fresh client and hands it out only if the reply held a token that the client
 * accepted. RunLogin sends the request and JudgeLoginReply turns its code and body into a token or
 * a message, without touching any state.
 */
#include "CloudLogin.h"

#include "jsonread/JsonRead.h"

#include <glog/logging.h>

LoginVerdict JudgeLoginReply(int code, const std::string& reply) {
  switch (code) {
    case 0: {
      Json::Value root;
      // A 200 without a usable token is an answer the service should not give.
      if (!ReadJson(reply, &root) || !root.isObject()) return {{}, kLoginServiceFailed};
      // JsonCpp allows a lookup by name on an object, hence the check before it. A missing member
      // reads as null and fails the string test.
      const Json::Value& token = root["token"];
      if (!token.isString() || token.asString().empty()) return {{}, kLoginServiceFailed};
      return {token.asString(), {}};
    }
    case 1:
      return {{}, L"用户名或密码错误"};
    case 2:
      return {{}, L"网络连接失败"};
    case 3:
      return {{}, L"网络连接超时"};
    case 5:
      return {{}, kLoginServiceFailed};
    default:
      // Codes not listed, such as the initial -1 of RunLogin, give neither a token nor a message.
      return {};
  }
}

LoginResult RunLogin(const CloudService& service, const std::string& user,
                     const std::string& digest, const TavixYunApi::StopCheck& stop) {
  LOG(INFO) << "CMainDlg::DoLogin";
  if (user.empty() || digest.empty()) {
    LOG(INFO) << "Login: Username or password is empty.";
    return {};
  }
  auto client = std::make_shared<TavixYunApi>(service, user, digest);
  int code = -1;
  const std::string reply = client->login(code, stop);
  const LoginVerdict verdict = JudgeLoginReply(code, reply);
  LoginResult result;
  result.message = verdict.message;
  result.ok = !verdict.token.empty() && client->setToken(verdict.token);
  // Covers a token that setToken() refused: the verdict carried no message then, so the user would
  // be told nothing.
  if (!verdict.token.empty() && !result.ok) result.message = kLoginServiceFailed;
  if (!result.ok) {
    // A failed login leaves the one in place: only a login that worked replaces it.
    LOG(WARNING) << "Login failed, code " << code;
    return result;
  }
  result.client = std::move(client);
  return result;
}
