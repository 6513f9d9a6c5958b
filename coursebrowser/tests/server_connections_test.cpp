// Connections: keep-alive and pipelining, the time and size limits that keep others served
// beside hostile or idle peers, memory over many ranges of a large file, and a second start.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "AttackPeers.h"
#include "ServerFixture.h"
#include "TestWait.h"

namespace coursetest {
namespace {

// Resident memory of this process in KiB (the server runs in it).
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class Connections : public ServerTest {};

TEST_F(Connections, KeepAliveAndPipelinedRequestsInOrder) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  RawClient client(port_);
  const std::string get = "GET /one.bin HTTP/1.1\r\n" + HostField() + "\r\n";
  const std::string head = "HEAD /index.htm HTTP/1.1\r\n" + HostField() + "\r\n";
  const std::string last = "GET /001/ HTTP/1.1\r\n" + HostField() + "Connection: close\r\n\r\n";
  ASSERT_TRUE(client.Send(get + head + get + last));
  EXPECT_EQ(client.Read()->body, "Z");
  const std::optional<HttpReply> second = client.Read(/*headOnly=*/true);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->contentLength, 22u);
  EXPECT_EQ(client.Read()->body, "Z");
  const std::optional<HttpReply> closing = client.Read();
  EXPECT_EQ(closing->body, "<html>chapter one</html>");
  EXPECT_EQ(closing->Field("connection"), "close");
  EXPECT_TRUE(client.Closed(2000));

  // HTTP/1.0 closes unless asked to keep the connection.
  RawClient old(port_);
  old.Send("GET /one.bin HTTP/1.0\r\n" + HostField() + "\r\n");
  EXPECT_EQ(old.Read()->Field("connection"), "close");
  EXPECT_TRUE(old.Closed(2000));
  RawClient kept(port_);
  kept.Send("GET /one.bin HTTP/1.0\r\n" + HostField() + "Connection: keep-alive\r\n\r\n");
  EXPECT_EQ(kept.Read()->Field("connection"), "keep-alive");
  kept.Send("GET /one.bin HTTP/1.0\r\n" + HostField() + "\r\n");
  EXPECT_EQ(kept.Read()->body, "Z");

  // A refused head closes the connection: what follows it cannot be trusted.
  RawClient bad(port_);
  bad.Send("GET / HTTP/1.1\nHost: x\n\n" + get);
  const std::optional<HttpReply> refused = bad.Read();
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->Field("connection"), "close");
  EXPECT_TRUE(bad.Closed(2000));
}

TEST_F(Connections, OthersAreServedBesideHostileAndIdlePeers) {
  webserver::ServerLimits limits;
  limits.headTimeoutMs = 400;
  limits.idleTimeoutMs = 600;
  limits.maxConnections = 6;
  ASSERT_NO_FATAL_FAILURE(StartServer(limits, /*threads=*/1));
  auto served = [this] {
    const std::optional<HttpReply> reply = Request(port_, "GET", "/one.bin");
    return reply && reply->body == "Z";
  };

  // A head over the limit: 431 and the connection closed.
  RawClient oversized(port_);
  oversized.Send("GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n");
  const std::optional<HttpReply> tooLarge = oversized.Read();
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->status, 431);
  EXPECT_TRUE(oversized.Closed(2000));

  // A head sent slowly holds nothing up and is dropped at its time limit.
  RawClient slow(port_);
  slow.Send("GET /one.bin HT");
  EXPECT_TRUE(served());
  EXPECT_TRUE(slow.Closed(3000));

  // Idle connections up to the limit: the one that waited longest makes room for a new one.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < limits.maxConnections; ++i) {
    idle.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(idle.back()->Send("GET /one.bin HTTP/1.1\r\n" + HostField() + "\r\n"));
    ASSERT_EQ(idle.back()->Read()->body, "Z");
  }
  EXPECT_TRUE(served());
  EXPECT_TRUE(idle.front()->Closed(1000));
  // … and idle ones end at the idle limit.
  for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_TRUE(idle[i]->Closed(3000)) << i;
  EXPECT_TRUE(served());
}

// A media list of 50 000 pairs, just under the rewrite limit.
std::string LargeMediaList() {
  std::string text = "<media>";
  for (int i = 0; i < 50000; ++i)
    text += "<LocalVideo-filename>" + std::to_string(i % 10) + "</LocalVideo-filename><RemoteVideo-filename/>";
  return text + "</media>";
}

TEST_F(Connections, AbandonedMediaListRequestsHoldNobodyUp) {
  const std::string list = LargeMediaList();
  CourseFixture::Write(course_.course / "large/media.xml", list);
  ASSERT_NO_FATAL_FAILURE(StartServer({}, /*threads=*/1));

  const std::optional<HttpReply> whole = Request(port_, "GET", "/large/media.xml");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  // Each "<RemoteVideo-filename/>" became "<RemoteVideo-filename>N</RemoteVideo-filename>".
  EXPECT_EQ(whole->body.size(), list.size() + 50000 * 23);
  const std::string end = "<LocalVideo-filename>9</LocalVideo-filename><RemoteVideo-filename>9</RemoteVideo-filename></media>";
  EXPECT_EQ(whole->body.substr(whole->body.size() - end.size()), end);

  // Six clients ask for it and hang up at once; the others are still answered.
  for (int i = 0; i < 6; ++i) {
    RawClient gone(port_);
    gone.Send("GET /large/media.xml HTTP/1.1\r\n" + HostField() + "\r\n");
  }
  for (int i = 0; i < 15; ++i) {
    const std::optional<HttpReply> reply = Request(port_, "GET", "/one.bin");
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->body, "Z");
  }
}

// Media lists are made on the server's workers, which call the reply hook: while the hook
// holds both of them, the one loop thread goes on serving others, a list request behind them
// waits, and the reply of a peer that hung up is dropped.
TEST_F(Connections, TheLoopServesOthersWhileMediaListsAreMade) {
  const std::string list = LargeMediaList();
  CourseFixture::Write(course_.course / "large/media.xml", list);
  // The hook's state lives as long as the hook, which the server's workers call until the
  // server is gone: a check that ends the test early must not leave them on the test's locals.
  struct Holding {
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool release = false;
  };
  const auto holding = std::make_shared<Holding>();
  onReply_ = [holding](const webserver::ReplyRecord& record) {
    if (record.target != "/large/media.xml") return;
    std::unique_lock<std::mutex> lock(holding->mutex);
    ++holding->held;
    holding->changed.notify_all();
    holding->changed.wait_for(lock, std::chrono::seconds(10), [&] { return holding->release; });
  };
  auto held = [holding] {
    std::lock_guard<std::mutex> lock(holding->mutex);
    return holding->held;
  };
  auto waitHeld = [holding](int count) {
    std::unique_lock<std::mutex> lock(holding->mutex);
    return holding->changed.wait_for(lock, std::chrono::seconds(5), [&] { return holding->held >= count; });
  };
  auto setRelease = [holding](bool value) {
    std::lock_guard<std::mutex> lock(holding->mutex);
    holding->release = value;
    holding->changed.notify_all();
  };
  // However the test ends, the held workers go on at once.
  struct ReleaseAtTheEnd {
    std::function<void(bool)> setRelease;
    ~ReleaseAtTheEnd() { setRelease(true); }
  } releaseAtTheEnd{setRelease};
  ASSERT_NO_FATAL_FAILURE(StartServer({}, /*threads=*/1));
  const std::string get = "GET /large/media.xml HTTP/1.1\r\n" + HostField() + "\r\n";

  std::vector<std::unique_ptr<RawClient>> lists;
  for (int i = 0; i < 3; ++i) {
    lists.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(lists.back()->Send(get + "GET /one.bin HTTP/1.1\r\n" + HostField() + "\r\n"));
  }
  RawClient(port_).Send(get);  // hangs up at once
  ASSERT_TRUE(waitHeld(2));

  for (int i = 0; i < 15; ++i) {
    const std::optional<HttpReply> reply = Request(port_, "GET", "/one.bin");
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->body, "Z");
  }
  EXPECT_EQ(Request(port_, "GET", "/big.mp4", "Range: bytes=1-2\r\n")->status, 206);
  EXPECT_EQ(Request(port_, "GET", "/")->Field("location"), "/001/index.html");

  setRelease(true);
  const std::string end = "<RemoteVideo-filename>9</RemoteVideo-filename></media>";
  for (auto& client : lists) {
    const std::optional<HttpReply> whole = client->Read();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.size(), list.size() + 50000 * 23);
    EXPECT_EQ(whole->body.substr(whole->body.size() - end.size()), end);
    EXPECT_EQ(client->Read()->body, "Z");  // the request behind it, served after it
  }
  // Nothing of the peer that hung up stays: only the list clients are held.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (server_->ConnectionsPerLoop() != std::vector<int>{3} && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server_->ConnectionsPerLoop(), std::vector<int>{3});

  // A stop while lists are being made and more wait for the workers ends cleanly.
  setRelease(false);
  const int before = held();
  for (int i = 0; i < 6; ++i) lists[i % 3]->Send(get);
  ASSERT_TRUE(waitHeld(before + 2));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    setRelease(true);
  });
  server_->Stop();
  releaser.join();
  EXPECT_EQ(server_->Port(), -1);
}

// Many peers ask for it and read nothing: together they hold no more than the replies' budget,
// the others get a 503 at once, small requests are answered throughout, and once the peers
// have gone the list is answered whole again.
TEST_F(Connections, PeersHoldingTheLargestMediaListStayWithinTheBudget) {
  const std::string list = AmplifiedMediaList();
  CourseFixture::Write(course_.course / "large/media.xml", list);
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const webserver::ServerLimits limits;
  const std::optional<HttpReply> first = Request(port_, "GET", "/large/media.xml");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  const std::size_t grown = first->body.size();
  ASSERT_GT(grown, 3 * list.size());

  const long before = ResidentKib();
  const std::string get = "GET /large/media.xml HTTP/1.1\r\n" + HostField() + "\r\n";
  std::vector<std::unique_ptr<platform::Socket>> holders;
  for (int i = 0; i < 32; ++i) {
    auto socket = std::make_unique<platform::Socket>();
    ASSERT_TRUE(socket->Open(platform::SocketKind::Stream));
    socket->SetReceiveBuffer(4096);  // each takes little of its reply into its kernel
    ASSERT_TRUE(socket->Connect("127.0.0.1", static_cast<std::uint16_t>(port_), 2000)) << i;
    ASSERT_EQ(socket->SendAll(get.data(), get.size(), 2000), static_cast<int>(get.size())) << i;
    holders.push_back(std::move(socket));
  }
  auto answered = [this](int status) {
    const std::vector<webserver::ReplyRecord> records = Records();
    return std::count_if(records.begin(), records.end(), [&](const webserver::ReplyRecord& r) {
      return r.target == "/large/media.xml" && r.status == status;
    });
  };
  ASSERT_TRUE(testwait::Until([&] { return answered(200) + answered(503) == 1 + 32; }, std::chrono::seconds(30)))
      << answered(200) << " answered, " << answered(503) << " refused";
  const long held = ResidentKib() - before;
  EXPECT_GE(answered(200), 2);  // the first and at least one holder
  EXPECT_LE((answered(200) - 1) * grown, limits.maxHeldReplyBytes);
  // The bound: the budget, and what the two workers used making lists (each list, the
  // elements found in it and its rewrite) and the allocator may keep of it. (What it keeps once
  // the peers have gone is its own affair: the budget given back shows below.)
  const long workers = static_cast<long>(16 * list.size() / 1024);
  EXPECT_LT(held, static_cast<long>(limits.maxHeldReplyBytes / 1024) + workers)
      << held << " KiB held by " << answered(200) - 1 << " replies";

  const std::optional<HttpReply> small = Request(port_, "GET", "/one.bin");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, "Z");
  const std::optional<HttpReply> refused = Request(port_, "GET", "/large/media.xml");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);

  holders.clear();
  ASSERT_TRUE(testwait::Until([&] {
    const std::vector<int> loops = server_->ConnectionsPerLoop();
    return std::accumulate(loops.begin(), loops.end(), 0) == 0;
  }, std::chrono::seconds(5)));
  const std::optional<HttpReply> again = Request(port_, "GET", "/large/media.xml");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(again->body, first->body);
}

TEST_F(Connections, SlowHeadsAtTheConnectionLimitMakeRoom) {
  webserver::ServerLimits limits;
  limits.slowHeadMs = 300;
  ASSERT_NO_FATAL_FAILURE(StartServer(limits, /*threads=*/1));
  // 400 heads that come a byte at a time, more than the limit of 256 connections.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 400; ++i) {
    slow.push_back(std::make_unique<RawClient>(port_));
    slow.back()->Send("G");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  for (auto& client : slow) client->Send("E");
  for (int i = 0; i < 15; ++i) {
    const std::optional<HttpReply> reply = Request(port_, "GET", "/one.bin");
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->body, "Z");
  }
}

// A browser opens a connection ahead of its request. At the limit, heads that come a byte at a
// time give way to newcomers before it does, the one coming longest first, and its request,
// when it comes, is answered.
TEST_F(Connections, AConnectionOpenedAheadOfItsRequestKeepsItsPlace) {
  webserver::ServerLimits limits;
  limits.maxConnections = 6;
  ASSERT_NO_FATAL_FAILURE(StartServer(limits, /*threads=*/1));
  std::vector<std::unique_ptr<RawClient>> heads;
  const auto trickle = [&] {
    heads.push_back(std::make_unique<RawClient>(port_));
    heads.back()->Send("G");
  };
  for (int i = 0; i + 1 < limits.maxConnections; ++i) trickle();
  RawClient ahead(port_);
  ASSERT_TRUE(testwait::Until([&] { return server_->ConnectionsPerLoop() == std::vector<int>{6}; },
                              std::chrono::seconds(2)));
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    trickle();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(ahead.Send("GET /one.bin HTTP/1.1\r\n" + HostField() + "\r\n"));
  const std::optional<HttpReply> reply = ahead.Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "Z");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(heads[static_cast<std::size_t>(i)]->Closed(1000)) << i;  // the oldest heads
  EXPECT_FALSE(heads.back()->Closed(100));
}

TEST_F(Connections, ABurstOfPeersIsSpreadEvenlyOverTheLoops) {
  ASSERT_NO_FATAL_FAILURE(StartServer({}, /*threads=*/4));
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 30; ++i) clients.push_back(std::make_unique<RawClient>(port_));
  for (auto& client : clients) {
    ASSERT_TRUE(client->Send("GET /one.bin HTTP/1.1\r\n" + HostField() + "\r\n"));
    ASSERT_EQ(client->Read()->body, "Z");  // each served wherever it went
  }
  const std::vector<int> held = server_->ConnectionsPerLoop();
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(std::accumulate(held.begin(), held.end(), 0), 30);
  EXPECT_LE(*std::max_element(held.begin(), held.end()) - *std::min_element(held.begin(), held.end()), 1)
      << held[0] << " " << held[1] << " " << held[2] << " " << held[3];

  clients.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::vector<int> after;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = server_->ConnectionsPerLoop();
  } while (std::accumulate(after.begin(), after.end(), 0) != 0 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(after, std::vector<int>(4, 0));  // every loop let its closed peers go
}

TEST_F(Connections, AReaderThatStopsReadingIsDroppedAtTheSendLimit) {
  webserver::ServerLimits limits;
  limits.sendTimeoutMs = 300;
  ASSERT_NO_FATAL_FAILURE(StartServer(limits, 1));
  RawClient stalled(port_);
  stalled.Send("GET /big.mp4 HTTP/1.1\r\n" + HostField() + "\r\n");
  ASSERT_TRUE(stalled.Read(false, 16));  // takes the head and a little, then nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(Request(port_, "GET", "/one.bin")->body, "Z");
  EXPECT_FALSE(stalled.Discard(kBigSize - 16, 3000));  // cut short
}

// More peers than the connection limit ask for the large file and read nothing: once they have
// taken little for a while they give way, on whichever loop they are, and small requests are
// answered throughout.
TEST_F(Connections, PeersThatReadNothingGiveWayAtTheConnectionLimit) {
  webserver::ServerLimits limits;
  limits.slowReplyMs = 200;
  ASSERT_NO_FATAL_FAILURE(StartServer(limits, /*threads=*/4));
  std::vector<std::unique_ptr<platform::Socket>> readers;
  const std::string request = "GET /big.mp4 HTTP/1.1\r\n" + HostField() + "\r\n";
  const int peers = limits.maxConnections + 44;
  for (int i = 0; i < peers; ++i) {
    auto socket = std::make_unique<platform::Socket>();
    ASSERT_TRUE(socket->Open(platform::SocketKind::Stream));
    socket->SetReceiveBuffer(4096);  // each holds little of the file in its kernel
    ASSERT_TRUE(socket->Connect("127.0.0.1", static_cast<std::uint16_t>(port_), 2000))
        << "reader " << i << ": " << socket->LastError();
    ASSERT_EQ(socket->SendAll(request.data(), request.size(), 2000), static_cast<int>(request.size()))
        << "reader " << i << ": " << socket->LastError();
    readers.push_back(std::move(socket));
  }
  // The server holds as many as the limit lets it, and no more.
  const auto held = [this] {
    const std::vector<int> perLoop = server_->ConnectionsPerLoop();
    return std::accumulate(perLoop.begin(), perLoop.end(), 0);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (held() < limits.maxConnections && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(held(), limits.maxConnections) << "of " << peers << " readers";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the slow-reply mark
  for (int i = 0; i < 20; ++i) {
    const std::optional<HttpReply> reply = Request(port_, "GET", "/one.bin");
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->body, "Z") << i;
  }
  EXPECT_LE(held(), limits.maxConnections);
}

// A head over the limit from a peer that goes on sending it after the server has answered:
// its sends keep working (no reset), the 431 reaches it, and the connection ends in order.
TEST_F(Connections, A431ReachesAPeerStillSendingItsHead) {
  ASSERT_NO_FATAL_FAILURE(StartServer({}, 1));
  platform::Socket client;
  ASSERT_TRUE(client.Connect("127.0.0.1", static_cast<std::uint16_t>(port_), 2000));
  const std::string head = "GET /" + std::string(64 * 1024, 'a');
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(client.SendAll(head.data(), head.size(), 2000), static_cast<int>(head.size()))
        << i << ": " << client.LastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the server answers meanwhile
  }
  std::string got;
  char buffer[4096];
  int n;
  while ((n = client.Receive(buffer, sizeof buffer, 3000)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(n, 0) << "not the connection's end: " << client.LastError();
  EXPECT_EQ(got.rfind("HTTP/1.1 431 ", 0), 0u) << got.substr(0, 40);
}

TEST_F(Connections, MemoryStaysFlatOverManyRangesOfTheLargeFile) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  auto fetchRanges = [this](int count) {
    RawClient client(port_);
    for (int i = 0; i < count; ++i) {
      const std::uint64_t first = (static_cast<std::uint64_t>(i) * 7919 * 4096) % (kBigSize - (4 << 20));
      client.Send("GET /big.mp4 HTTP/1.1\r\n" + HostField() + "Range: bytes=" + std::to_string(first) + "-" +
                  std::to_string(first + (4 << 20) - 1) + "\r\n\r\n");
      const std::optional<HttpReply> reply = client.Read(/*headOnly=*/true);
      if (!reply || reply->status != 206 || !client.Discard(reply->contentLength)) return false;
    }
    return true;
  };
  ASSERT_TRUE(fetchRanges(20));  // first use: threads, buffers, the allocator's pools
  const long before = ResidentKib();
  std::vector<std::thread> readers;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) readers.emplace_back([&] { good += fetchRanges(100); });
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(good, 4);  // 1.6 GB sent in all
  const long after = ResidentKib();
  EXPECT_LT(after - before, 8 * 1024) << before << " KiB before, " << after << " KiB after";
}

// Attacks beyond the connection limit (AttackPeers.h), every peer connecting again as soon as it
// is dropped: all at once, and the slow readers or the slow heads alone (young ones only, and
// nothing else to give way). A client that reads its replies is answered every time, and the server never holds
// more than its limit.
TEST_F(Connections, EveryAttackAtOnceLeavesAReadingClientServed) {
  CourseFixture::Write(course_.course / "large/media.xml", AmplifiedMediaList());
  webserver::ServerLimits limits;
  limits.maxConnections = 48;
  ASSERT_NO_FATAL_FAILURE(StartServer(limits, /*threads=*/2));
  struct Case {
    const char* name;
    std::vector<Attack::Kind> kinds;
  } cases[] = {
      {"every attack", {SlowReaders(40, port_), TrickledHeads(40), RangeFlood(4, port_), ListHolders(16, port_)}},
      {"slow readers alone", {SlowReaders(80, port_)}},
      {"slow heads alone", {TrickledHeads(80)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attack attack(port_, c.kinds);
    ASSERT_TRUE(testwait::Until([&] { return attack.Opened() > 2 * limits.maxConnections; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every attack at full strength
    int answered = 0;
    const int requests = 60;
    for (int i = 0; i < requests; ++i) {
      const std::optional<HttpReply> reply = Request(port_, "GET", "/one.bin");
      if (reply && reply->body == "Z") ++answered;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<int> held = server_->ConnectionsPerLoop();
    EXPECT_EQ(answered, requests) << attack.Opened() << " attacking connections";
    EXPECT_LE(std::accumulate(held.begin(), held.end(), 0), limits.maxConnections);
  }
}

TEST_F(Connections, ASecondStartSwapsFolderAndPageOnTheSamePort) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const fs::path other = course_.base / "other course";
  CourseFixture::Write(other / "start.html", "<html>other</html>");
  RawClient kept(port_);  // a connection of the first course stays usable
  kept.Send("GET /one.bin HTTP/1.1\r\n" + HostField() + "\r\n");
  ASSERT_EQ(kept.Read()->body, "Z");

  EXPECT_EQ(server_->Start(other.string(), "start.html"), 0);
  EXPECT_EQ(server_->Port(), port_);
  EXPECT_EQ(Request(port_, "GET", "/")->Field("location"), "/start.html");
  EXPECT_EQ(Request(port_, "GET", "/start.html")->body, "<html>other</html>");
  kept.Send("GET /one.bin HTTP/1.1\r\n" + HostField() + "\r\n");
  EXPECT_EQ(kept.Read()->status, 404);  // the old course is no longer served

  // A folder that cannot be served leaves the running one as it was.
  EXPECT_EQ(server_->Start((course_.base / "missing").string(), "x.html"), -1);
  EXPECT_EQ(server_->Start(other.string(), ""), -1);
  EXPECT_EQ(Request(port_, "GET", "/start.html")->body, "<html>other</html>");
  server_->Stop();
  EXPECT_EQ(server_->Port(), -1);
  EXPECT_FALSE(RawClient(port_).Connected());
}

}  // namespace
}  // namespace coursetest
