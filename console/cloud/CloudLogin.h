// One login to the cloud service, apart from any window: a new client, its login request and
// the token of the reply. It blocks for the request, so callers run it on a worker and show
// its message on the GUI thread.
#pragma once

#include "TavixYunApi.h"

#include <memory>
#include <string>

struct LoginResult {
  std::shared_ptr<TavixYunApi> client;  // the new, logged-in client when `ok`; else none
  bool ok = false;
  // The failure the user is told ("登录失败"), or empty after a stop.
  std::wstring message;
};

// What the teacher is told when the service answered but not as it should.
inline constexpr wchar_t kLoginServiceFailed[] = L"云盘服务异常，请稍后再试";

// The outcome of a login's code and reply: the token when code 0 brought a JSON object whose
// `token` is a non-empty string; else the message of the code (none for a stop).
struct LoginVerdict {
  std::string token;
  std::wstring message;
};
LoginVerdict JudgeLoginReply(int code, const std::string& reply);

// Empty names or digests send nothing (no client, no message). `stop` returning true ends the
// request early (a closing window): no login and no message.
LoginResult RunLogin(const CloudService& service, const std::string& user,
                     const std::string& digest, const TavixYunApi::StopCheck& stop = {});
