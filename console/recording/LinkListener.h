// Opens a listening socket of the teacher link with the recorder's error codes and texts.
#pragma once

#include <cstdint>
#include <string>

#include "teacherlink/Sockets.h"

namespace recording {

// 0 when `listener` listens on `port`; otherwise the error code, with the user's text in
// `*errorText`, and the socket closed. A `receiveBuffer` above 0 bounds the window that its
// connections offer.
int OpenLinkListener(teacherlink::CTimeOutSocket& listener, std::uint16_t port,
                     std::string* errorText, int receiveBuffer = 0);

}  // namespace recording
