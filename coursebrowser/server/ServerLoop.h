// One event-loop thread of the server: the connections it accepted, their requests and
// replies, and their time limits.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "Reply.h"
#include "ReplyBudget.h"
#include "ReplyWorkers.h"
#include "RequestHead.h"
#include "Responder.h"
#include "Site.h"
#include "platform/net/event_loop.h"
#include "platform/net/loopback_listener.h"
#include "webserver/WebServer.h"

namespace webserver {

class ServerLoop;

// What the loops of one server share; the server owns it and outlives them.
struct ServerShared {
  explicit ServerShared(const ServerLimits& limits) : limits(limits), replyBudget(limits.maxHeldReplyBytes) {}

  platform::LoopbackListener listener;
  std::uint16_t port = 0;
  const ServerLimits limits;
  ReplyBudget replyBudget;  // the media lists made and not yet sent, of all loops
  std::function<void(const ReplyRecord&)> onReply;
  std::atomic<std::shared_ptr<const Site>> site;
  std::atomic<int> connections{0};
  std::atomic<bool> stopping{false};
  std::vector<ServerLoop*> loops;  // all of them, set before their threads start
  std::mutex placing;              // one accepted connection at a time picks its loop
  ReplyWorkers workers;            // stopped after the loops' threads, before the loops go
};

class ServerLoop {
 public:
  explicit ServerLoop(ServerShared& shared);
  ~ServerLoop();
  ServerLoop(const ServerLoop&) = delete;
  ServerLoop& operator=(const ServerLoop&) = delete;

  bool Init();  // watches the shared listener
  void Run();   // until the server is stopping
  void Wake() { loop_.Wake(); }
  // Connections this loop serves, with those handed to it and not yet taken.
  int Held() const { return held_.load(); }

 private:
  struct Connection;
  // Held by a connection while a worker makes its reply: the worker skips the work of a
  // connection that has let go of it, and the reply finds its connection through it.
  struct Waiting {
    Connection* connection;
  };
  struct Made {
    std::weak_ptr<Waiting> waiting;
    Reply reply;
  };
  enum class Sent { kAll, kPending, kFailed };

  struct Adopted {
    platform::StreamConnection socket;
    bool makeRoom = false;  // taken only when one of this loop's connections makes room
  };

  void AcceptWaiting(long long nowMs);
  // Counts a newcomer in, at the limit once one of this loop's connections made room; false,
  // nothing counted, when none can.
  bool TakePlace(long long nowMs);
  ServerLoop& LeastHeld();
  ServerLoop* RoomElsewhere();
  void Adopt(Adopted adopted);  // from the loop that accepted it
  void TakeAdopted(long long nowMs);
  void AddConnection(platform::StreamConnection socket, long long nowMs);

  int GiveWayRank(const Connection& c, long long nowMs) const;
  Connection* Evictable(long long nowMs);
  bool MakeRoom(long long nowMs);
  void OnEvent(Connection& c, const platform::LoopEvent& event, long long nowMs);
  void Receive(Connection& c, long long nowMs);
  void HandleInput(Connection& c, long long nowMs);
  void Record(const RequestHead* head, int status);
  void Prepare(Connection& c, std::unique_ptr<MediaListRewrite> rewrite, long long nowMs);
  void Deliver(Made made);  // from a worker
  void TakeMade(long long nowMs);
  void StartReply(Connection& c, Reply reply, long long nowMs);
  Sent SendSome(Connection& c, long long nowMs);
  void ReplyDone(Connection& c, long long nowMs);
  void Linger(Connection& c, long long nowMs);
  void Drain(Connection& c);
  void Watch(Connection& c, platform::Interest interest);
  void Close(Connection& c);
  void Sweep(long long nowMs);

  ServerShared& shared_;
  platform::EventLoop loop_;
  HeadLimits headLimits_;
  int sweepMs_;
  std::list<Connection> connections_;
  std::atomic<int> held_{0};
  std::atomic<int> evictable_{0};  // connections that could make room, as of the last sweep
  std::mutex adoptedMutex_;
  std::vector<Adopted> adopted_;  // handed over, taken at the next wake
  std::mutex madeMutex_;
  std::vector<Made> made_;  // replies the workers made, taken at the next wake
  std::vector<std::list<Connection>::iterator> closed_;  // freed after each batch of events
  char received_[16 * 1024];                             // one receive, before it joins a connection's input
};

}  // namespace webserver
