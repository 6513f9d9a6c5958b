#include "ServerLoop.h"

#include <glog/logging.h>

#include <algorithm>
#include <chrono>

namespace webserver {
namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Bytes one connection may send per turn, so one large file does not starve the others.
constexpr std::uint64_t kTurnBytes = 2 * 1024 * 1024;
// Connections one turn takes from the listener.
constexpr int kAcceptsPerTurn = 64;

}  // namespace

struct ServerLoop::Connection {
  enum class State { kIdle, kReading, kPreparing, kWriting, kLingering, kClosed };

  platform::StreamConnection socket;
  State state = State::kIdle;
  std::string input;  // received and not yet answered
  Reply reply;
  std::size_t piece = 0;        // of reply.pieces being sent
  std::uint64_t pieceSent = 0;  // bytes of that piece
  long long deadlineMs = 0;     // of the current state
  long long idleSinceMs = 0;
  long long headSinceMs = 0;  // the current head's first byte, or the accept before any
  bool spoke = false;         // a byte of a request came
  long long progressMs = 0;   // the reply began or its peer last took minSendBytes
  std::uint64_t windowBytes = 0;  // taken since then
  platform::Interest watching = platform::Interest::kRead;
  std::shared_ptr<Waiting> waiting;  // while a worker makes the reply
  std::list<Connection>::iterator self;
};

ServerLoop::ServerLoop(ServerShared& shared) : shared_(shared) {
  headLimits_.maxBytes = shared.limits.maxHeadBytes;
  headLimits_.maxFields = shared.limits.maxHeadFields;
  const int shortest = std::min({shared.limits.headTimeoutMs, shared.limits.idleTimeoutMs,
                                 shared.limits.sendTimeoutMs, shared.limits.lingerMs});
  sweepMs_ = std::clamp(shortest / 4, 10, 250);
}

ServerLoop::~ServerLoop() {
  for (Connection& c : connections_)
    if (c.state != Connection::State::kClosed) Close(c);
}

bool ServerLoop::Init() {
  return loop_.IsValid() &&
         loop_.Add(shared_.listener.Descriptor(), platform::Interest::kRead, &shared_.listener,
                   /*exclusive=*/true);
}

void ServerLoop::Run() {
  std::vector<platform::LoopEvent> events;
  long long lastSweep = NowMs();
  while (!shared_.stopping) {
    loop_.Wait(connections_.empty() ? -1 : sweepMs_, events);
    const long long now = NowMs();
    for (const platform::LoopEvent& event : events) {
      if (event.wake) {
        TakeAdopted(now);
        TakeMade(now);
      } else if (event.token == &shared_.listener) {
        AcceptWaiting(now);
      } else {
        Connection& c = *static_cast<Connection*>(event.token);
        if (c.state != Connection::State::kClosed) OnEvent(c, event, now);
      }
    }
    if (now - lastSweep >= sweepMs_) {
      Sweep(now);
      lastSweep = now;
    }
    for (auto it : closed_) connections_.erase(it);
    closed_.clear();
  }
}

// Each connection goes to the loop holding the fewest: whichever loop the listener wakes,
// the others get their share, and no loop serves most of the peers while others idle.
void ServerLoop::AcceptWaiting(long long nowMs) {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    platform::StreamConnection socket;
    if (!shared_.listener.Accept(socket)) return;  // none left (or a failure the next turn sees)
    if (!TakePlace(nowMs)) {
      // Another loop may hold the connections that give way: it makes room and takes this one.
      ServerLoop* other = RoomElsewhere();
      if (!other) continue;  // every connection is busy: this one is closed unanswered
      other->Adopt({std::move(socket), /*makeRoom=*/true});
      continue;
    }
    ServerLoop* to;
    {
      std::lock_guard<std::mutex> lock(shared_.placing);
      to = &LeastHeld();
      ++to->held_;
    }
    if (to == this) AddConnection(std::move(socket), nowMs);
    else to->Adopt({std::move(socket)});
  }
}

// The count is taken before anything else, so two loops never both take the last place.
bool ServerLoop::TakePlace(long long nowMs) {
  if (++shared_.connections <= shared_.limits.maxConnections || MakeRoom(nowMs)) return true;
  --shared_.connections;
  return false;
}

ServerLoop* ServerLoop::RoomElsewhere() {
  for (ServerLoop* loop : shared_.loops) {
    if (loop == this) continue;
    for (int n = loop->evictable_.load(); n > 0;) {
      if (loop->evictable_.compare_exchange_weak(n, n - 1)) return loop;
    }
  }
  return nullptr;
}

ServerLoop& ServerLoop::LeastHeld() {
  ServerLoop* least = this;  // on a tie no hand-over
  for (ServerLoop* loop : shared_.loops)
    if (loop->Held() < least->Held()) least = loop;
  return *least;
}

void ServerLoop::Adopt(Adopted adopted) {
  {
    std::lock_guard<std::mutex> lock(adoptedMutex_);
    adopted_.push_back(std::move(adopted));
  }
  loop_.Wake();
}

void ServerLoop::TakeAdopted(long long nowMs) {
  std::vector<Adopted> taken;
  {
    std::lock_guard<std::mutex> lock(adoptedMutex_);
    taken.swap(adopted_);
  }
  for (Adopted& adopted : taken) {
    if (adopted.makeRoom) {
      if (!TakePlace(nowMs)) continue;  // the room went meanwhile: closed unanswered
      ++held_;
    }
    AddConnection(std::move(adopted.socket), nowMs);
  }
}

void ServerLoop::AddConnection(platform::StreamConnection socket, long long nowMs) {
  Connection& c = connections_.emplace_back();
  c.self = std::prev(connections_.end());
  c.socket = std::move(socket);
  c.idleSinceMs = nowMs;
  c.headSinceMs = nowMs;
  c.deadlineMs = nowMs + shared_.limits.idleTimeoutMs;
  if (!loop_.Add(c.socket.Descriptor(), platform::Interest::kRead, &c)) return Close(c);
  // A head that came with the connection is answered before later connections can take its
  // place.
  Receive(c, nowMs);
}

// Which connections give way to a new one at the limit, first: one closing after its last
// reply, then one waiting for its next request, then a head (or the first byte) still coming
// after a short head deadline, then a reply whose peer has taken little for a while, then any
// other head or reply. A new connection always finds room, so a crowd of slow heads or of
// peers that read nothing, which come back as fast as they are dropped, never keeps a request
// out; and of each rank the one that has waited longest gives way first, so a peer that sends
// its head at once and reads its reply is answered. Only a reply being made (a worker has it)
// stays: -1.
int ServerLoop::GiveWayRank(const Connection& c, long long nowMs) const {
  const bool slowHead = nowMs - c.headSinceMs >= shared_.limits.slowHeadMs;
  switch (c.state) {
    case Connection::State::kLingering: return 0;
    case Connection::State::kIdle:
      if (c.spoke) return 1;
      return slowHead ? 2 : 4;
    case Connection::State::kReading: return slowHead ? 2 : 4;
    case Connection::State::kWriting: return nowMs - c.progressMs >= shared_.limits.slowReplyMs ? 3 : 4;
    default: return -1;
  }
}

// Of those of one rank, the one that has waited longest.
ServerLoop::Connection* ServerLoop::Evictable(long long nowMs) {
  auto since = [](const Connection& c) {
    if (c.state == Connection::State::kIdle) return c.spoke ? c.idleSinceMs : c.headSinceMs;
    return c.state == Connection::State::kReading ? c.headSinceMs : c.progressMs;
  };
  Connection* victim = nullptr;
  int victimRank = -1;
  for (Connection& c : connections_) {
    const int rank = GiveWayRank(c, nowMs);
    if (rank < 0) continue;
    if (!victim || rank < victimRank || (rank == victimRank && since(c) < since(*victim))) {
      victim = &c;
      victimRank = rank;
    }
  }
  return victim;
}

bool ServerLoop::MakeRoom(long long nowMs) {
  Connection* victim = Evictable(nowMs);
  if (!victim) return false;
  Close(*victim);
  return true;
}

void ServerLoop::OnEvent(Connection& c, const platform::LoopEvent& event, long long nowMs) {
  if (c.state == Connection::State::kPreparing) return Close(c);  // only its peer's end is watched
  if (c.state == Connection::State::kLingering) return Drain(c);
  if (c.state == Connection::State::kWriting) {
    if (event.hangup && !event.writable) return Close(c);
    switch (SendSome(c, nowMs)) {
      case Sent::kAll:
        ReplyDone(c, nowMs);
        return HandleInput(c, nowMs);  // a request that came behind this one
      case Sent::kPending: return;
      case Sent::kFailed: return Close(c);
    }
  }
  Receive(c, nowMs);
}

void ServerLoop::Receive(Connection& c, long long nowMs) {
  const platform::IoResult got = c.socket.Receive(received_, sizeof received_);
  if (got.status == platform::IoStatus::kWouldBlock) return;
  if (got.status != platform::IoStatus::kDone) return Close(c);  // closed, also mid-head
  c.spoke = true;
  c.input.append(received_, got.bytes);
  HandleInput(c, nowMs);
}

void ServerLoop::HandleInput(Connection& c, long long nowMs) {
  while (c.state == Connection::State::kIdle || c.state == Connection::State::kReading) {
    if (c.input.empty()) return;
    RequestHead head;
    const HeadParse parse = ParseRequestHead(c.input, headLimits_, head);
    if (parse.status == HeadStatus::kIncomplete) {
      if (c.state == Connection::State::kIdle) {
        c.state = Connection::State::kReading;
        c.headSinceMs = nowMs;
        c.deadlineMs = nowMs + shared_.limits.headTimeoutMs;
      }
      return;
    }
    if (parse.status == HeadStatus::kRefused) {
      c.input.clear();
      Reply refusal = RefusalReply(parse.httpStatus);
      Record(nullptr, refusal.status);
      return StartReply(c, std::move(refusal), nowMs);
    }
    c.input.erase(0, parse.length);
    const std::shared_ptr<const Site> site = shared_.site.load();
    ResponderLimits limits;
    limits.maxRewrittenBytes = shared_.limits.maxRewrittenBytes;
    Response response = Respond(head, *site, shared_.port, limits);
    if (response.rewrite) return Prepare(c, std::move(response.rewrite), nowMs);
    Record(&head, response.reply.status);
    StartReply(c, std::move(response.reply), nowMs);
  }
}

void ServerLoop::Record(const RequestHead* head, int status) {
  if (shared_.onReply)
    shared_.onReply({head ? head->method : std::string(), head ? head->target : std::string(), status});
}

// The reply is made on a worker; meanwhile the connection waits for it, and for nothing but
// its peer's end: a request behind this one stays unread until the reply is sent.
void ServerLoop::Prepare(Connection& c, std::unique_ptr<MediaListRewrite> rewrite, long long nowMs) {
  c.state = Connection::State::kPreparing;
  c.deadlineMs = nowMs + shared_.limits.sendTimeoutMs;
  c.waiting = std::make_shared<Waiting>(Waiting{&c});
  Watch(c, platform::Interest::kPeerEnd);
  std::shared_ptr<const MediaListRewrite> work(std::move(rewrite));
  shared_.workers.Post([this, work, waiting = std::weak_ptr<Waiting>(c.waiting)] {
    if (waiting.expired()) return;  // its peer went before the work began
    Reply reply = work->MakeReply(shared_.replyBudget);
    Record(&work->head, reply.status);
    Deliver({waiting, std::move(reply)});
  });
}

void ServerLoop::Deliver(Made made) {
  {
    std::lock_guard<std::mutex> lock(madeMutex_);
    made_.push_back(std::move(made));
  }
  loop_.Wake();
}

void ServerLoop::TakeMade(long long nowMs) {
  std::vector<Made> taken;
  {
    std::lock_guard<std::mutex> lock(madeMutex_);
    taken.swap(made_);
  }
  for (Made& made : taken) {
    const std::shared_ptr<Waiting> waiting = made.waiting.lock();
    if (!waiting) continue;  // its connection closed meanwhile: the reply goes unsent
    Connection& c = *waiting->connection;
    c.waiting.reset();
    StartReply(c, std::move(made.reply), nowMs);
    HandleInput(c, nowMs);  // a request that came behind it
  }
}

void ServerLoop::StartReply(Connection& c, Reply reply, long long nowMs) {
  c.reply = std::move(reply);
  c.piece = 0;
  c.pieceSent = 0;
  c.state = Connection::State::kWriting;
  c.deadlineMs = nowMs + shared_.limits.sendTimeoutMs;
  c.progressMs = nowMs;
  c.windowBytes = 0;
  switch (SendSome(c, nowMs)) {
    case Sent::kAll: return ReplyDone(c, nowMs);
    case Sent::kPending: return Watch(c, platform::Interest::kWrite);
    case Sent::kFailed: return Close(c);
  }
}

ServerLoop::Sent ServerLoop::SendSome(Connection& c, long long nowMs) {
  std::uint64_t budget = kTurnBytes;
  std::vector<BodyPiece>& pieces = c.reply.pieces;
  while (c.piece < pieces.size()) {
    const BodyPiece& piece = pieces[c.piece];
    const bool more = c.piece + 1 < pieces.size();
    platform::IoResult sent;
    if (piece.fromFile) {
      const std::uint64_t left = std::min(piece.length - c.pieceSent, budget);
      sent = c.socket.SendFile(c.reply.file->Descriptor(), piece.offset + c.pieceSent,
                               static_cast<std::size_t>(left));
    } else {
      sent = c.socket.Send(piece.bytes.data() + c.pieceSent, piece.bytes.size() - c.pieceSent, more);
    }
    if (sent.status == platform::IoStatus::kWouldBlock) return Sent::kPending;
    if (sent.status != platform::IoStatus::kDone) return Sent::kFailed;
    // A peer that takes a byte now and then is stalled all the same.
    c.windowBytes += sent.bytes;
    if (c.windowBytes >= shared_.limits.minSendBytes) {
      c.windowBytes = 0;
      c.progressMs = nowMs;
      c.deadlineMs = nowMs + shared_.limits.sendTimeoutMs;
    }
    c.pieceSent += sent.bytes;
    const std::uint64_t size = piece.fromFile ? piece.length : piece.bytes.size();
    if (c.pieceSent == size) {
      ++c.piece;
      c.pieceSent = 0;
    }
    budget -= std::min<std::uint64_t>(budget, sent.bytes);
    if (budget == 0 && c.piece < pieces.size()) return Sent::kPending;  // the others' turn
  }
  return Sent::kAll;
}

void ServerLoop::ReplyDone(Connection& c, long long nowMs) {
  const bool close = c.reply.closeAfter;
  c.reply = Reply();
  if (close) return Linger(c, nowMs);
  c.state = Connection::State::kIdle;
  c.idleSinceMs = nowMs;
  c.deadlineMs = nowMs + shared_.limits.idleTimeoutMs;
  Watch(c, platform::Interest::kRead);
}

// A close with bytes of the peer unread would reset the connection, and the peer, still
// sending (a head over the limit), would lose the reply before reading it. So our side ends
// first and what the peer still sends is read and dropped, up to its close or the linger time.
void ServerLoop::Linger(Connection& c, long long nowMs) {
  c.socket.ShutdownSend();
  c.state = Connection::State::kLingering;
  c.input.clear();
  c.input.shrink_to_fit();
  c.deadlineMs = nowMs + shared_.limits.lingerMs;
  Watch(c, platform::Interest::kRead);
  if (c.state == Connection::State::kLingering) Drain(c);
}

void ServerLoop::Drain(Connection& c) {
  for (int i = 0; i < 4; ++i) {  // then the others' turn
    const platform::IoResult got = c.socket.Receive(received_, sizeof received_);
    if (got.status == platform::IoStatus::kWouldBlock) return;
    if (got.status != platform::IoStatus::kDone) return Close(c);
  }
}

void ServerLoop::Watch(Connection& c, platform::Interest interest) {
  if (c.watching == interest) return;
  c.watching = interest;
  if (!loop_.Change(c.socket.Descriptor(), interest, &c)) Close(c);
}

void ServerLoop::Close(Connection& c) {
  if (c.state == Connection::State::kClosed) return;
  loop_.Remove(c.socket.Descriptor());
  c.socket.Close();
  c.reply = Reply();
  c.waiting.reset();
  c.input.clear();
  c.input.shrink_to_fit();
  c.state = Connection::State::kClosed;
  --shared_.connections;
  --held_;
  closed_.push_back(c.self);  // erased after the batch: later events of it may still name it
}

void ServerLoop::Sweep(long long nowMs) {
  int evictable = 0;
  for (Connection& c : connections_) {
    if (c.state == Connection::State::kClosed) continue;
    if (nowMs >= c.deadlineMs) {
      Close(c);
      continue;
    }
    if (GiveWayRank(c, nowMs) >= 0) ++evictable;
  }
  evictable_ = evictable;
}

}  // namespace webserver
