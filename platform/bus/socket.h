// Unix-domain sockets of the bus: names in the abstract namespace (nothing on disk), the peer's
// user check, and reads and writes with a deadline.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

namespace platform::bus {

using Clock = std::chrono::steady_clock;

// The abstract socket name (without its leading zero byte) of a window title of user `uid`.
// Titles too long for a socket name are replaced by a hash of them.
std::string BusAddress(uid_t uid, std::string_view titleUtf8);

// Fills an abstract-namespace address for `name`; returns the length to pass to bind/connect.
socklen_t MakeAddress(std::string_view name, sockaddr_un* address);

// True when the process at the other end of the connected socket runs as our effective user.
// `peerUid` and `peerPid`, when given, receive what the kernel says about it.
bool PeerIsSameUser(int fd, uid_t* peerUid = nullptr, pid_t* peerPid = nullptr);
// The check itself: a peer is taken only when its user is ours.
bool SameUser(uid_t peerUid, uid_t ourUid);

// Writes all of `bytes` to the non-blocking socket before `deadline`; false on error or time.
bool WriteAll(int fd, std::string_view bytes, Clock::time_point deadline);

// Appends what the non-blocking socket has to `buffer`, waiting until `deadline` for the first
// byte. 1: bytes read; 0: the peer closed; -1: error or time-out (`timedOut` tells which).
int ReadSome(int fd, std::string* buffer, Clock::time_point deadline, bool* timedOut);

// Closes a descriptor and forgets it.
void CloseFd(int& fd);

}  // namespace platform::bus
