/*
 * Takes a socket from creation to listening, and on the first step that fails closes it and
 * returns that step's code and text.
 */
#include "LinkListener.h"

#include <glog/logging.h>

#include "media/RecordError.h"

namespace recording {

int OpenLinkListener(teacherlink::CTimeOutSocket& listener, std::uint16_t port,
                     std::string* errorText, int receiveBuffer) {
  auto fail = [&](int code, const char* what, int error) {
    // The error number came in as an argument, read before this close could change it.
    listener.Close();
    *errorText = what + std::to_string(error);
    LOG(ERROR) << "CODE:" << code << ", " << *errorText;
    return code;
  };
  if (!listener.Socket(teacherlink::SocketType::Stream)) {
    return fail(kSocketCreateFailed, "Socket创建失败: ", listener.LastError());
  }
  // Has to precede Listen: accepted connections inherit the buffer size, and TCP settles window
  // scaling during the handshake.
  if (receiveBuffer > 0 && !listener.SetReceiveBuffer(receiveBuffer)) {
    return fail(kSocketCreateFailed, "Socket创建失败: ", listener.LastError());
  }
  if (!listener.SetReuseAddress() || !listener.Bind(port)) {
    return fail(kSocketBindFailed, "Socket绑定失败: ", listener.LastError());
  }
  if (!listener.Listen(10)) {
    return fail(kSocketListenFailed, "Socket监听失败: ", listener.LastError());
  }
  return 0;
}

}  // namespace recording
