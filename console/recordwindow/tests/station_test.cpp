// The teacher-station units: the address checks, the list of stations heard, the discovery on
// a real UDP socket, and the station's archive in the chapter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <atomic>
#include <sstream>
#include <thread>

#include "LogLines.h"
#include "StationAddress.h"
#include "StationArchive.h"
#include "StationArchiveFiles.h"
#include "StationDayCount.h"
#include "StationDiscovery.h"
#include "StationFinder.h"
#include "StationList.h"
#include "StationProbe.h"
#include "TestFolder.h"
#include "TestWait.h"
#include "platform/net/socket.h"
#include "platform/text.h"
#include "teacherlink/LinkWire.h"
#include "xml/XmlFile.h"

namespace fs = std::filesystem;
namespace rw = recordwindow;

namespace {

const std::vector<rw::LocalAdapter> kHome = {{L"127.0.0.1", L"255.0.0.0"},
                                              {L"192.168.1.10", L"255.255.255.0"}};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace

TEST(StationAddress, SubnetTestOfTheAddressCheck) {
  struct Case {
    const wchar_t* address;
    std::vector<rw::LocalAdapter> adapters;
    bool taken;
  } cases[] = {
      {L"192.168.1.77", kHome, true},
      {L"192.168.2.77", kHome, false},
      {L"192.168.1.10", kHome, false},   // this computer's own address
      {L"127.0.0.2", kHome, true},       // the loopback is an adapter
      {L"127.0.0.1", kHome, false},
      {L"10.0.0.5", {{L"10.0.0.1", L"0.0.0.0"}}, true},  // a mask 0.0.0.0 takes every address
      {L"10.0.0.5", {{L"10.0.0.1", L""}}, false},        // an adapter without mask is skipped
      {L"192.168.1.10", {{L"192.168.1.10", L"255.255.255.0"}, {L"192.168.0.1", L"255.255.0.0"}}, false},
      {L"10.0.0.5", {}, false},  // no adapters listed: nothing is taken
  };
  for (const Case& c : cases)
    EXPECT_EQ(rw::IsInLocalNetwork(c.address, c.adapters), c.taken) << platform::ToUtf8(c.address);
  // Parts are decimal numbers kept in a byte; an empty part reads 0.
  EXPECT_EQ(rw::AddressBytes(L"192.168..5"), (std::array<std::uint8_t, 4>{192, 168, 0, 5}));
  EXPECT_EQ(rw::AddressBytes(L"300.1.2"), (std::array<std::uint8_t, 4>{44, 1, 2, 0}));
}

TEST(StationAddress, TypedAddresses) {
  const wchar_t* wrong = L"请输入正确的教师端IP地址！";
  const wchar_t* outside = L"您输入的IP不正确或和您的控制端不在同一网段，请重新输入！";
  struct Case {
    std::array<std::wstring, 4> fields;
    const wchar_t* message;  // nullptr: taken
    bool cleared;
    const wchar_t* address;
  } cases[] = {
      {{L"192", L"168", L"1", L"77"}, nullptr, false, L"192.168.1.77"},
      {{L"127", L"0", L"0", L"2"}, nullptr, false, L"127.0.0.2"},
      {{L"192", L"168", L"1", L"999"}, nullptr, false, L"192.168.1.255"},  // above 255 counts as 255
      {{L"", L"", L"", L""}, wrong, false, nullptr},
      {{L"192", L"168", L"", L"5"}, wrong, true, nullptr},  // never "192.168..5"
      {{L"0", L"0", L"0", L"0"}, wrong, true, nullptr},
      {{L"127", L"0", L"0", L"1"}, wrong, true, nullptr},
      {{L"10", L"1", L"2", L"3"}, outside, true, nullptr},
      {{L"192", L"168", L"1", L"10"}, outside, true, nullptr},  // this computer itself
  };
  for (const Case& c : cases) {
    const rw::TypedAddressCheck check = rw::CheckTypedAddress(c.fields, kHome);
    const std::string label = platform::ToUtf8(c.fields[0] + L"." + c.fields[1] + L"." + c.fields[2] + L"." + c.fields[3]);
    EXPECT_EQ(check.message, c.message ? c.message : L"") << label;
    EXPECT_EQ(check.clearFields, c.cleared) << label;
    EXPECT_EQ(check.address, c.address ? c.address : L"") << label;
  }
  // Another adapter whose network holds this computer's address lets it pass.
  EXPECT_TRUE(rw::CheckTypedAddress({L"192", L"168", L"1", L"10"},
                                    {{L"192.168.1.10", L"255.255.255.0"}, {L"192.168.0.1", L"255.255.0.0"}})
                  .message.empty());
}

TEST(StationList, EachAddressOnceUnderTheCheck) {
  rw::ClearStations();
  EXPECT_EQ(rw::AddDiscoveredStation(L"192.168.1.77", L"192.168.1.77", kHome), rw::Heard::kListed);
  // One station heard on two addresses.
  EXPECT_EQ(rw::AddDiscoveredStation(L"127.0.0.2", L"192.168.1.77", kHome), rw::Heard::kListed);
  EXPECT_EQ(rw::AddDiscoveredStation(L"192.168.1.77", L"192.168.1.77", kHome), rw::Heard::kKnown);
  EXPECT_EQ(rw::AddDiscoveredStation(L"10.0.0.1", L"10.0.0.1", kHome), rw::Heard::kOutside);
  EXPECT_EQ(rw::DiscoveredStations(), (std::vector<std::wstring>{L"192.168.1.77", L"127.0.0.2"}));
  rw::SetStationIP(L"127.0.0.2");
  rw::ForgetStationIP();  // the station went away
  EXPECT_EQ(rw::DiscoveredStations(), std::vector<std::wstring>{L"192.168.1.77"});
  EXPECT_EQ(rw::StationIP(), L"");
  rw::ClearStations();
  EXPECT_TRUE(rw::DiscoveredStations().empty());
}

// A peer announcing thousands of addresses, from one address or from many: the list stays
// bounded, a station that comes later is listed at once (while the flood's senders hold more
// entries than it), the stations that keep announcing
// stay in it, and the silent ones age out and make room.
TEST(StationList, AnAnnouncementFloodIsBoundedAndAgesOut) {
  const std::vector<rw::LocalAdapter> loopback = {{L"127.0.0.1", L"255.0.0.0"}};
  struct Case {
    const char* name;
    int senders;  // the flood's source addresses
    std::size_t floodListed;
  } cases[] = {
      {"one sender", 1, rw::kStationsPerSender},
      {"a few stations' worth from each of many senders", 100, rw::kMaxStations - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rw::ClearStations();
    std::int64_t now = 1000000;
    // The flood first, kept fresh; a station already heard stays, a new one gets in.
    EXPECT_EQ(rw::AddDiscoveredStation(L"127.0.0.2", L"127.0.0.2", loopback, now), rw::Heard::kListed);
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 20000; ++i) {
        const std::wstring sender = L"127.9." + std::to_wstring(i % c.senders / 250) + L"." +
                                    std::to_wstring(i % c.senders % 250 + 1);
        rw::AddDiscoveredStation(L"127.3." + std::to_wstring(i / 250) + L"." + std::to_wstring(i % 250), sender,
                                 loopback, now);
        if (i % 1000 == 0) rw::AddDiscoveredStation(L"127.0.0.2", L"127.0.0.2", loopback, now += 100);
      }
      if (round == 1) {
        EXPECT_EQ(rw::AddDiscoveredStation(L"127.0.0.4", L"127.0.0.4", loopback, now), rw::Heard::kListed);
      }
    }
    std::vector<std::wstring> heard = rw::DiscoveredStations(now);
    EXPECT_EQ(heard.size(), std::min(rw::kMaxStations, c.floodListed + 2));
    EXPECT_EQ(heard.front(), L"127.0.0.2");
    EXPECT_NE(std::find(heard.begin(), heard.end(), L"127.0.0.4"), heard.end());

    // The flood ends; the real stations go on announcing, a third one starts.
    now += rw::kStationSilenceMs;
    rw::AddDiscoveredStation(L"127.0.0.2", L"127.0.0.2", loopback, now);
    rw::AddDiscoveredStation(L"127.0.0.4", L"127.0.0.4", loopback, now);
    EXPECT_EQ(rw::AddDiscoveredStation(L"127.0.0.3", L"127.0.0.3", loopback, now), rw::Heard::kListed);
    heard = rw::DiscoveredStations(now);
    EXPECT_EQ(heard, (std::vector<std::wstring>{L"127.0.0.2", L"127.0.0.4", L"127.0.0.3"}));

    // The station of the open link stays although it no longer announces.
    rw::SetStationIP(L"127.0.0.3");
    EXPECT_EQ(rw::DiscoveredStations(now + 5 * rw::kStationSilenceMs), std::vector<std::wstring>{L"127.0.0.3"});
  }
  rw::ClearStations();
}

// Datagrams forged from a station's own address fill its sender's share: once they fall silent
// the station's own announcement is listed again, without anyone opening the list. A station
// that answered on its command port is listed outside every share, a full list gives way to
// it, a flood in its name never pushes it out, and it ages out only when silent itself.
TEST(StationList, ForgeriesInAStationsNameAgeOutAndNeverOutweighItsAnswer) {
  rw::ClearStations();
  std::int64_t now = 1000000;
  for (int k = 1; k <= static_cast<int>(rw::kStationsPerSender); ++k)
    EXPECT_EQ(rw::AddDiscoveredStation(L"127.3.0." + std::to_wstring(k), L"127.0.0.2", kHome, now), rw::Heard::kListed);
  EXPECT_EQ(rw::AddDiscoveredStation(L"127.0.0.2", L"127.0.0.2", kHome, now), rw::Heard::kRefused);
  now += rw::kStationSilenceMs;
  EXPECT_EQ(rw::AddDiscoveredStation(L"127.0.0.2", L"127.0.0.2", kHome, now), rw::Heard::kListed);

  // A full list: fresher forgeries from the station's own address, the rest from others.
  rw::ClearStations();
  for (int i = 0; i < static_cast<int>(rw::kMaxStations); ++i) {
    const int sender = i / static_cast<int>(rw::kStationsPerSender);
    const bool own = i >= static_cast<int>(rw::kMaxStations - rw::kStationsPerSender);
    rw::AddDiscoveredStation(L"127.4." + std::to_wstring(sender) + L"." + std::to_wstring(i % 4 + 1),
                             own ? L"127.0.0.2" : L"127.9.0." + std::to_wstring(sender + 1), kHome, now + i);
  }
  ASSERT_EQ(rw::DiscoveredStations(now).size(), rw::kMaxStations);
  EXPECT_EQ(rw::AddDiscoveredStation(L"127.0.0.2", L"127.0.0.2", kHome, now + 1000), rw::Heard::kRefused);
  rw::AddAnsweredStation(L"127.0.0.2", now + 1000);
  std::vector<std::wstring> listed = rw::DiscoveredStations(now + 1000);
  EXPECT_EQ(listed.size(), rw::kMaxStations);
  EXPECT_EQ(listed.back(), L"127.0.0.2");
  EXPECT_EQ(std::find(listed.begin(), listed.end(), L"127.4.0.1"), listed.end());  // heard least recently
  for (int i = 0; i < 2000; ++i) {
    now += 10;
    // Four forgeries kept fresher than the station, and newcomers, each from a sender of its own,
    // for whom every sender of four gives up one.
    if (i % 2) rw::AddDiscoveredStation(L"127.4.63." + std::to_wstring(i / 2 % 4 + 1), L"127.0.0.2", kHome, now);
    else rw::AddDiscoveredStation(L"127.5." + std::to_wstring(i / 250) + L"." + std::to_wstring(i % 250 + 1),
                                  L"127.8." + std::to_wstring(i / 250) + L"." + std::to_wstring(i % 250 + 1), kHome, now);
    if (i % 100 == 0) rw::AddDiscoveredStation(L"127.0.0.2", L"127.0.0.2", kHome, now);
  }
  listed = rw::DiscoveredStations(now);
  EXPECT_NE(std::find(listed.begin(), listed.end(), L"127.0.0.2"), listed.end());
  // Silent itself, it goes, whoever else is heard.
  now += rw::kStationSilenceMs;
  rw::AddDiscoveredStation(L"127.6.0.1", L"127.0.0.2", kHome, now);
  listed = rw::DiscoveredStations(now);
  EXPECT_EQ(listed, std::vector<std::wstring>{L"127.6.0.1"});
  rw::ClearStations();
}

// Probes of refused announcements: a full queue of others' gives way to a station's announcement
// of its own address, and an address is probed once per silence.
TEST(StationProbe, OwnAnnouncementsGoFirstAndEachAddressOncePerSilence) {
  platform::Socket commandPort;
  ASSERT_TRUE(commandPort.Open(platform::SocketKind::Stream));
  ASSERT_TRUE(commandPort.Bind(0, "127.0.0.2") && commandPort.Listen(16)) << commandPort.LastError();
  std::mutex mutex;
  std::vector<std::string> answered;
  rw::StationProbe probe;
  probe.Start(commandPort.LocalPort(), [&](const std::string& address) {
    std::lock_guard lock(mutex);
    answered.push_back(address);
  });
  // Of the station; whatever else on this machine may listen on that port at a fake's address.
  const auto answers = [&] {
    std::lock_guard lock(mutex);
    return std::count(answered.begin(), answered.end(), "127.0.0.2");
  };
  const std::int64_t now = 1000000;
  for (int k = 1; k <= static_cast<int>(3 * rw::kProbesWaiting); ++k)
    probe.Probe("127.3.0." + std::to_string(k), "127.0.0.2", now);  // nobody answers there
  probe.Probe("127.0.0.2", "127.0.0.2", now);
  EXPECT_TRUE(testwait::Until([&] { return answers() == 1; }, std::chrono::seconds(2)));
  probe.Probe("127.0.0.2", "127.0.0.2", now + rw::kStationSilenceMs - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(answers(), 1);
  probe.Probe("127.0.0.2", "127.0.0.2", now + rw::kStationSilenceMs);
  EXPECT_TRUE(testwait::Until([&] { return answers() == 2; }, std::chrono::seconds(2)));
  probe.Stop();
}

// A station on 127.0.0.2 announces itself ten times a second while a peer floods from the same
// address, announcing fake stations a hundred times faster: the list shows the station within a
// few seconds, since it answers on its command port, and keeps it.
TEST(StationFinder, AStationFloodedInItsOwnNameIsListedSoonAndStays) {
  rw::ClearStations();
  platform::Socket commandPort;
  ASSERT_TRUE(commandPort.Open(platform::SocketKind::Stream));
  ASSERT_TRUE(commandPort.Bind(0, "127.0.0.2") && commandPort.Listen(16)) << commandPort.LastError();
  rw::StationFinder finder;
  ASSERT_TRUE(finder.Start(0, commandPort.LocalPort(), [] { return kHome; }));
  std::atomic<bool> stop{false};
  std::thread peers([&, port = finder.DiscoveryPort()] {
    platform::Socket station, forger;
    if (!station.Open(platform::SocketKind::Datagram) || !station.Bind(0, "127.0.0.2")) return;
    if (!forger.Open(platform::SocketKind::Datagram) || !forger.Bind(0, "127.0.0.2")) return;
    const auto announce = teacherlink::EncodeDiscovery({127, 0, 0, 2});
    for (int round = 0; !stop; ++round) {
      // The forgeries take the station's share first.
      if (round >= 30 && round % 10 == 0) station.SendTo(announce.data(), announce.size(), "127.0.0.1", port);
      for (int k = 0; k < 10; ++k) {
        const int fake = (round * 10 + k) % 500;
        const auto forged = teacherlink::EncodeDiscovery({127, 3, static_cast<std::uint8_t>(fake / 250),
                                                          static_cast<std::uint8_t>(fake % 250 + 1)});
        forger.SendTo(forged.data(), forged.size(), "127.0.0.1", port);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto listed = [] {
    const std::vector<std::wstring> stations = rw::DiscoveredStations();
    return std::find(stations.begin(), stations.end(), L"127.0.0.2") != stations.end();
  };
  const bool soon = testwait::Until(listed, std::chrono::seconds(4));
  bool stayed = soon;
  for (int i = 0; i < 40 && stayed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stayed = listed();
  }
  const std::size_t count = rw::DiscoveredStations().size();
  stop = true;
  peers.join();
  finder.Stop();
  EXPECT_TRUE(soon);
  EXPECT_TRUE(stayed);
  EXPECT_LE(count, rw::kStationsPerSender + 1);  // the forgeries hold their sender's share, no more
  rw::ClearStations();
}

TEST(StationDiscovery, TakesOnlyEightByteAnnouncementsAndGoesOn) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* address;  // "" ignored
  } cases[] = {
      {{127, 0, 0, 2, 1, 0, 0, 0}, "127.0.0.2"},
      {{127, 0, 0, 2, 1, 0, 0, 0, 9}, ""},  // nine bytes
      {{127, 0, 0, 2, 2, 0, 0, 0}, ""},     // byte 4 is not 1
      {{127, 0, 0, 2, 1}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rw::DiscoveredAddress(c.bytes.data(), static_cast<int>(c.bytes.size())), c.address);

  std::mutex mutex;
  std::vector<std::string> heard;
  rw::StationDiscovery discovery;
  ASSERT_TRUE(discovery.Start(0, [&](const std::string& a, const std::string& from) {
    std::lock_guard lock(mutex);
    heard.push_back(a + " from " + from);
  }));
  platform::Socket sender;
  ASSERT_TRUE(sender.Open(platform::SocketKind::Datagram));
  for (const Case& c : cases) sender.SendTo(c.bytes.data(), c.bytes.size(), "127.0.0.1", discovery.Port());
  const auto announce = teacherlink::EncodeDiscovery({10, 1, 2, 3});
  sender.SendTo(announce.data(), announce.size(), "127.0.0.1", discovery.Port());
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(mutex);
      if (heard.size() >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto start = std::chrono::steady_clock::now();
  discovery.Stop();  // ends the one-second wait at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(heard, (std::vector<std::string>{"127.0.0.2 from 127.0.0.1", "10.1.2.3 from 127.0.0.1"}));
}

// Anyone on the network may send datagrams that announce nothing, by the hundred thousand: the
// discovery logs them now and then with their count, and still hears the station.
TEST(StationDiscovery, AFloodOfOddDatagramsIsLoggedNowAndThenWithItsCount) {
  LogLines log;
  std::atomic<int> heard{0};
  rw::StationDiscovery discovery;
  ASSERT_TRUE(discovery.Start(0, [&](const std::string&, const std::string&) { ++heard; }));
  platform::Socket sender;
  ASSERT_TRUE(sender.Open(platform::SocketKind::Datagram));
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::uint8_t> odd(100, 1);
  const auto announce = teacherlink::EncodeDiscovery({127, 0, 0, 2});
  for (int i = 0; i < 20000; ++i) {
    sender.SendTo(odd.data(), odd.size(), "127.0.0.1", discovery.Port());
    if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the socket takes them in
  }
  for (int i = 0; i < 200 && heard == 0; ++i) {
    sender.SendTo(announce.data(), announce.size(), "127.0.0.1", discovery.Port());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  discovery.Stop();
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(heard, 0);
  const std::size_t lines = log.Count("is no station's announcement");
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 1u + static_cast<std::size_t>(elapsedMs / rw::kOddDatagramsToldEveryMs));
  EXPECT_EQ(log.Count("from 127.0.0.1 is no station's announcement (1 such datagrams so far)"), 1u);
}

TEST(StationArchive, FilesGoToTheirPlacesAndNothingIsLeft) {
  const fs::path chapter = FreshTestFolder("archive_") / "course" / "001";
  fs::create_directories(chapter / "data");
  WriteText(chapter / "data/tavixPresentation.xml", "stale");
  WriteText(chapter / "data/mark.xml", "<marks/>");
  WriteText(chapter / "data/video.mp4", "camera");
  const std::string archive = (chapter / "RecordFile.zip").string();
  std::string error;
  ASSERT_TRUE(platform::ZipCompress(archive,
                                    {{"tavixPresentation.xml", "<presentation/>"},
                                     {"version.xml", "<record/>"},
                                     {"mark.xml", "station's marks"},
                                     {"lesson.pptx", "pptx"},
                                     {"slide_1.jpg", "one"},
                                     {"slide_2.jpg", "two"},
                                     {"../escape.jpg", "out"},
                                     {"/abs.jpg", "out"},
                                     {"a\\b.jpg", "out"},
                                     {"lnk.jpg", "/etc/passwd", true, true}},
                                    &error))
      << error;
  const rw::ArchiveOutcome out = rw::ZipExtractFile(archive, chapter.string(), {});
  EXPECT_TRUE(out.unpacked) << out.error;
  EXPECT_EQ(ReadText(chapter / "data/tavixPresentation.xml"), "<presentation/>");
  EXPECT_EQ(ReadText(chapter / "data/version.xml"), "<record/>");
  EXPECT_EQ(ReadText(chapter / "data/mark.xml"), "<marks/>");  // the console's own stays
  EXPECT_EQ(ReadText(chapter / "lesson.pptx"), "pptx");
  EXPECT_EQ(Names(chapter / "thumb"), (std::vector<std::string>{"slide_1.jpg", "slide_2.jpg"}));
  EXPECT_EQ(Names(chapter), (std::vector<std::string>{"data", "lesson.pptx", "thumb"}));
  EXPECT_EQ(Names(chapter.parent_path()), std::vector<std::string>{"001"});
  EXPECT_EQ(out.skipped.size(), 5u);  // four hostile entries and mark.xml
}

TEST(StationArchive, AnOddEntryLosesOnlyItself) {
  const fs::path chapter = FreshTestFolder("archive_odd_") / "course" / "001";
  fs::create_directories(chapter / "data");
  const std::string archive = (chapter / "RecordFile.zip").string();
  ASSERT_TRUE(platform::ZipCompress(archive,
                                    {{"tavixPresentation.xml", "<presentation/>"},
                                     {"slide_1.jpg", "one"},
                                     {"slide_X.jpg", "again"},  // renamed to slide_1.jpg below
                                     {std::string(300, 'n') + ".jpg", "long"},
                                     {"lesson.pptx", "pptx"}},
                                    nullptr));
  std::string bytes = ReadText(archive);
  for (std::size_t at; (at = bytes.find("slide_X.jpg")) != std::string::npos;) bytes.replace(at, 11, "slide_1.jpg");
  WriteText(archive, bytes);
  const rw::ArchiveOutcome out = rw::ZipExtractFile(archive, chapter.string(), {});
  EXPECT_TRUE(out.unpacked) << out.error;
  EXPECT_EQ(ReadText(chapter / "data/tavixPresentation.xml"), "<presentation/>");
  EXPECT_EQ(ReadText(chapter / "lesson.pptx"), "pptx");
  EXPECT_EQ(Names(chapter / "thumb"), std::vector<std::string>{"slide_1.jpg"});
  EXPECT_EQ(ReadText(chapter / "thumb/slide_1.jpg"), "one");
  EXPECT_EQ(out.skipped.size(), 2u);
}

TEST(StationArchive, RefusedOrBrokenArchivesMoveNothing) {
  const fs::path root = FreshTestFolder("archive_bad_");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    platform::ZipExtractLimits limits;
  } cases[] = {
      {"large", [](const std::string& a) {
         ASSERT_TRUE(platform::ZipCompress(a, {{"slide_1.jpg", std::string(4096, 'x')}}, nullptr));
       }, {.maxEntries = 10000, .maxTotalBytes = 1024}},
      {"cut before its first entry is whole", [](const std::string& a) {
         ASSERT_TRUE(platform::ZipCompress(a, {{"slide_1.jpg", std::string(4096, 'x')}}, nullptr));
         fs::resize_file(a, 40);
       }, {}},
  };
  for (const Case& c : cases) {
    const fs::path chapter = root / c.name / "001";
    fs::create_directories(chapter / "data");
    const std::string archive = (chapter / "RecordFile.zip").string();
    c.make(archive);
    const rw::ArchiveOutcome out = rw::ZipExtractFile(archive, chapter.string(), c.limits);
    EXPECT_FALSE(out.unpacked) << c.name;
    EXPECT_EQ(Names(chapter), std::vector<std::string>{"data"}) << c.name;
    EXPECT_TRUE(Names(chapter / "data").empty()) << c.name;
  }
  // An unpack folder that is a link is never used nor removed.
  const fs::path chapter = root / "link" / "001";
  fs::create_directories(chapter);
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", chapter / "RecordFile");
  const std::string archive = (chapter / "RecordFile.zip").string();
  ASSERT_TRUE(platform::ZipCompress(archive, {{"slide_1.jpg", "x"}}, nullptr));
  EXPECT_FALSE(rw::ZipExtractFile(archive, chapter.string(), {}).unpacked);
  EXPECT_TRUE(Names(root / "elsewhere").empty());
  EXPECT_TRUE(fs::is_symlink(chapter / "RecordFile"));
}

// A transfer that stalled half-way, or an archive of more entries than the limit: what came
// whole is moved into place, and the gaps name what is missing.
TEST(StationArchive, ACutShortOrOverLongArchiveKeepsItsWholeEntries) {
  const fs::path root = FreshTestFolder("archive_part_");
  const std::vector<platform::ZipSourceEntry> lesson = {
      {"093000.ppt", Noise(3000, 1)},
      {"slide_1.jpg", Noise(3000, 2)},
      {"tavixPresentation.xml", DescriptionOfSlides(2)},
      {"slide_2.jpg", Noise(3000, 3)},
      {"version.xml", "<version/>"}};
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::vector<std::string> thumbs;
    bool cutInTransfer;
    rw::StationGaps gaps;
  } cases[] = {
      {"whole", [&](const std::string& a) { ASSERT_TRUE(platform::ZipCompress(a, lesson, nullptr)); },
       {"slide_1.jpg", "slide_2.jpg"}, false, {false, false, false}},
      {"cut inside the second slide", [&](const std::string& a) {
         ASSERT_TRUE(platform::ZipCompress(a, lesson, nullptr));
         std::ifstream in(a, std::ios::binary);
         const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         fs::resize_file(a, bytes.find("slide_2.jpg") + 1000);
       }, {"slide_1.jpg"}, true, {true, false, false}},
      {"cut before the description", [&](const std::string& a) {
         ASSERT_TRUE(platform::ZipCompress(a, lesson, nullptr));
         std::ifstream in(a, std::ios::binary);
         const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         fs::resize_file(a, bytes.find("tavixPresentation.xml"));
       }, {"slide_1.jpg"}, true, {true, true, false}},
      {"more entries than the limit", [](const std::string& a) {
         std::vector<platform::ZipSourceEntry> entries;
         for (int i = 1; i <= 20000; ++i) entries.push_back({"slide_" + std::to_string(i) + ".jpg", "x"});
         entries.push_back({"tavixPresentation.xml", DescriptionOfSlides(20000)});
         ASSERT_TRUE(platform::ZipCompress(a, entries, nullptr));
       }, {}, false, {true, true, false}},
  };
  for (const Case& c : cases) {
    const fs::path chapter = root / c.name / "001";
    fs::create_directories(chapter / "data");
    const std::string archive = (chapter / "RecordFile.zip").string();
    c.make(archive);
    const rw::ArchiveOutcome out = rw::ZipExtractFile(archive, chapter.string(), {});
    EXPECT_TRUE(out.unpacked) << c.name << ": " << out.error;
    if (!c.thumbs.empty()) {
      EXPECT_EQ(Names(chapter / "thumb"), c.thumbs) << c.name;
      EXPECT_EQ(ReadText(chapter / "thumb/slide_1.jpg"), Noise(3000, 2)) << c.name;
      EXPECT_EQ(ReadText(chapter / "093000.ppt"), Noise(3000, 1)) << c.name;
    } else {
      EXPECT_EQ(Names(chapter / "thumb").size(), 10000u) << c.name;
    }
    const rw::StationGaps gaps = rw::FindStationGaps(c.cutInTransfer, out, chapter.string());
    EXPECT_EQ(gaps.slides, c.gaps.slides) << c.name;
    EXPECT_EQ(gaps.description, c.gaps.description) << c.name;
    EXPECT_EQ(gaps.presentation, c.gaps.presentation) << c.name;
  }
  // Nothing of it came: every part is missing.
  const rw::ArchiveOutcome none;
  const rw::StationGaps gaps = rw::FindStationGaps(true, none, (root / "none").string());
  EXPECT_TRUE(gaps.slides && gaps.description && gaps.presentation);
}

// What the console keeps of the station's archives in one day of its clock stays within the
// day's bound, counted before each file is written: a count that a kill left high holds as it
// is, a new day (or a clock set back) starts anew, a broken record counts as nothing.
TEST(StationArchive, WhatADayKeepsStaysWithinItsBound) {
  const fs::path root = FreshTestFolder("archive_day_");
  const std::string description = DescriptionOfSlides(4);
  // The station's order: the presentation, the slides, `more`, the description; "slide_X.jpg" is
  // renamed "slide_1.jpg" once packed, a second entry of that name.
  auto lesson = [&](const std::vector<platform::ZipSourceEntry>& more) {
    std::vector<platform::ZipSourceEntry> entries = {{"093000.ppt", Noise(5000, 1)}};
    for (int i = 1; i <= 4; ++i) entries.push_back({"slide_" + std::to_string(i) + ".jpg", Noise(100, 1 + i)});
    entries.insert(entries.end(), more.begin(), more.end());
    entries.push_back({"tavixPresentation.xml", description});
    return entries;
  };
  const std::uint64_t whole = 5000 + 4 * 100 + description.size();
  const std::uint64_t bound = 3 * whole;
  // Room left for the description, the presentation and one slide (ranked first), not two.
  const std::uint64_t roomForOneSlide = bound - (description.size() + 5000 + 150);
  const std::string today = "2026-12-20";
  auto record = [](const fs::path& file, const std::string& text) { WriteText(file, text); };
  const std::vector<std::string> all = {"slide_1.jpg", "slide_2.jpg", "slide_3.jpg", "slide_4.jpg"};
  struct Case {
    const char* what;
    std::function<void(const fs::path& file)> before;  // the record as earlier archives left it
    std::vector<platform::ZipSourceEntry> more;
    std::vector<std::string> thumbs;  // kept
    std::vector<std::string> lost;    // named
    bool dayFull;
    std::uint64_t counted;  // the day's count after
  } cases[] = {
      {"under the bound", [&](const fs::path& f) { record(f, "day=" + today + "\nbytes=1000\n"); }, {}, all, {},
       false, 1000 + whole},
      {"no record yet, files lost after their count", nullptr,
       {{"slide_X.jpg", Noise(100, 9)}, {"mark.xml", "station's marks"}}, all, {"slide_1.jpg"}, false, whole},
      {"the bound met inside the archive",
       [&](const fs::path& f) { record(f, "day=" + today + "\nbytes=" + std::to_string(roomForOneSlide) + "\n"); },
       {}, {"slide_1.jpg"}, {"slide_2.jpg", "slide_3.jpg", "slide_4.jpg"}, true, bound - 50},
      {"counted before a kill, never settled",
       [&](const fs::path& f) { ASSERT_TRUE(rw::StationDayCount(f.string(), bound, today).Reserve(roomForOneSlide)); },
       {}, {"slide_1.jpg"}, {"slide_2.jpg", "slide_3.jpg", "slide_4.jpg"}, true, bound - 50},
      {"a full day before", [&](const fs::path& f) { record(f, "day=2026-12-19\nbytes=" + std::to_string(bound) + "\n"); },
       {}, all, {}, false, whole},
      {"a full day after, the clock set back",
       [&](const fs::path& f) { record(f, "day=2026-12-21\nbytes=" + std::to_string(bound) + "\n"); }, {}, all, {},
       false, whole},
      {"a broken record", [&](const fs::path& f) { record(f, "day=" + today + "\nbytes=lots\n"); }, {}, all, {},
       false, whole},
      {"a record that cannot be written", [](const fs::path& f) { fs::create_directories(f); }, {}, {},
       {"093000.ppt", "slide_1.jpg", "slide_2.jpg", "slide_3.jpg", "slide_4.jpg"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = root / c.what;
    const fs::path chapter = folder / "001";
    WriteText(chapter / "data/mark.xml", "<marks/>");  // the console's own, never replaced
    const fs::path file = folder / "station-files.day";
    if (c.before) c.before(file);
    const fs::path archive = chapter / "RecordFile.zip";
    ASSERT_TRUE(platform::ZipCompress(archive.string(), lesson(c.more), nullptr));
    std::string bytes = ReadText(archive);
    for (std::size_t at; (at = bytes.find("slide_X.jpg")) != std::string::npos;) bytes.replace(at, 11, "slide_1.jpg");
    WriteText(archive, bytes);

    LogLines log;
    rw::StationDayCount count(file.string(), bound, today);
    const rw::StationGaps gaps = rw::TakeStationArchive(0, archive.string(), chapter.string(),
                                                        rw::StationArchiveLimits(bound), count, false, 1);
    EXPECT_EQ(Names(chapter / "thumb"), c.thumbs);
    EXPECT_EQ(ReadText(chapter / "data/mark.xml"), "<marks/>");
    const bool nothing = c.thumbs.empty();
    EXPECT_EQ(fs::exists(chapter / "093000.ppt"), !nothing);
    EXPECT_EQ(fs::exists(chapter / "data/tavixPresentation.xml"), !nothing);
    EXPECT_EQ(gaps.lost, c.lost);
    EXPECT_EQ(gaps.dayFull, c.dayFull);
    EXPECT_EQ(gaps.slides, !c.lost.empty());
    EXPECT_EQ(gaps.description, nothing);
    EXPECT_EQ(gaps.presentation, nothing);
    const std::string text = platform::ToUtf8(rw::StationGapsText(gaps));
    EXPECT_EQ(text.find("今天从教师端接收的文件已达上限") != std::string::npos, c.dayFull) << text;
    for (const std::string& name : c.lost) EXPECT_NE(text.find(name), std::string::npos) << text;
    // The count as the next archive of the day reads it.
    EXPECT_EQ(count.Total(), c.counted);
    EXPECT_EQ(rw::StationDayCount(file.string(), bound, today).Total(), c.counted);
    EXPECT_EQ(log.Count("is broken or not ours"), std::string(c.what) == "a broken record" ? 1u : 0u);
  }
  // The broken record is kept aside, not lost.
  bool aside = false;
  for (const std::string& name : Names(root / "a broken record")) aside |= name.rfind("station-files.day.broken-", 0) == 0;
  EXPECT_TRUE(aside);
}

TEST(AddXmlInfo, SetsTheConsoleValuesOnce) {
  const fs::path data = FreshTestFolder("xmlinfo_") / "data";
  WriteText(data / "tavixPresentation.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><presentation><properties><title><![CDATA[站]]></title>"
            "<version>0.9</version><userName></userName><copyright><![CDATA[old]]></copyright>"
            "</properties><presenter><name>station</name></presenter><slides/></presentation>");
  const rw::ConsoleInfo info{L"1.2.3.4", L"user", L"数学", L"版权 ]]> 所有", L"王老师"};
  for (int run = 0; run < 2; ++run) ASSERT_TRUE(rw::AddXmlInfo(data.string(), info));
  CXmlFile xml;
  ASSERT_TRUE(xml.Load(platform::FromUtf8((data / "tavixPresentation.xml").string())));
  std::wstring value;
  struct Expect {
    const wchar_t* path;
    const wchar_t* child;
    const wchar_t* value;
  } expects[] = {{L"presentation/properties", L"version", L"1.2.3.4"},
                 {L"presentation/properties", L"userName", L"user"},
                 {L"presentation/properties", L"title", L"数学"},
                 {L"presentation/properties", L"copyright", L"版权 ]]> 所有"},
                 {L"presentation/presenter", L"name", L"王老师"}};
  for (const Expect& e : expects) {
    xml.GetChildValue(e.path, e.child, value);
    EXPECT_EQ(value, e.value) << platform::ToUtf8(e.child);
  }
  int copyrights = 0;
  for (auto c : xml.FindElement(L"presentation/properties").children("copyright")) copyrights += !!c;
  EXPECT_EQ(copyrights, 1);
}

TEST(AddXmlInfo, AStationsDocumentTypeAndEntitiesGoNoFurther) {
  const fs::path data = FreshTestFolder("xmlinfo_dtd_") / "data";
  WriteText(data / "tavixPresentation.xml",
            "<?xml version=\"1.0\"?><!DOCTYPE presentation [<!ENTITY secret SYSTEM \"file:///etc/passwd\">"
            "<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
            "<presentation><properties/><slides><slide>&secret;&b;</slide></slides></presentation>");
  ASSERT_TRUE(rw::AddXmlInfo(data.string(), {L"1.2.3.4", L"user", L"title", L"c", L"t"}));
  const std::string written = ReadText(data / "tavixPresentation.xml");
  EXPECT_EQ(written.find("DOCTYPE"), std::string::npos) << written;
  EXPECT_EQ(written.find("ENTITY"), std::string::npos) << written;
  EXPECT_EQ(written.find("root:"), std::string::npos) << written;
  EXPECT_EQ(written.find("aaaaaaaaaa"), std::string::npos) << written;
  EXPECT_NE(written.find("<version>1.2.3.4</version>"), std::string::npos) << written;
}

TEST(AddXmlInfo, MissingOrBrokenDescriptionsAskForTheFallback) {
  const fs::path data = FreshTestFolder("xmlinfo_bad_") / "data";
  fs::create_directories(data);
  EXPECT_FALSE(rw::AddXmlInfo(data.string(), {}));
  WriteText(data / "tavixPresentation.xml", "<presentation><unclosed>");
  EXPECT_FALSE(rw::AddXmlInfo(data.string(), {}));
  bool aside = false;
  for (const std::string& name : Names(data)) aside |= name.rfind("tavixPresentation.xml.broken-", 0) == 0;
  EXPECT_TRUE(aside);
  EXPECT_EQ(ReadText(data / "tavixPresentation.xml"), "<presentation><unclosed>");
}
