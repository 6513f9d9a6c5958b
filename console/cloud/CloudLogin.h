// One login to the cloud service, apart from any window: a new client, its login request and
// the token of the reply. It blocks for the request, so callers run it on a worker and show
// its message on the GUI thread.
#pragma once

#include "TavixYunApi.h"

#include <memory>
#include <string>

struct LoginResult {
  std::shared_ptr<TavixYunApi> client;  // the new client; logged in only when `ok`
  bool ok = false;
  // The failure the user is told ("登录失败"), or empty: a reply without a usable token fails
  // silently.
  std::wstring message;
};

// The outcome of a login's code and reply: the token when code 0 brought a JSON object whose
// `token` is a non-empty string; else the message of codes 1 to 3 (none for the others).
struct LoginVerdict {
  std::string token;
  std::wstring message;
};
LoginVerdict JudgeLoginReply(int code, const std::string& reply);

// Empty names or digests send nothing (no client, no message). `stop` returning true ends the
// request early (a closing window): no login and no message.
LoginResult RunLogin(const CloudService& service, const std::string& user,
                     const std::string& digest, const TavixYunApi::StopCheck& stop = {});
