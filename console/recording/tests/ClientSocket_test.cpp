// The console's command link ends in order: the station reads the link's end, never a reset,
// even when texts it sent were never read.
#include "ClientSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace recording {
namespace {

TEST(ClientSocket, TheCloseReadsWhatIsLeftAndEndsInOrder) {
  teacherlink::CTimeOutSocket listener;
  ASSERT_TRUE(listener.Create(0, teacherlink::SocketType::Stream, "127.0.0.1"));
  ASSERT_TRUE(listener.Listen(1));
  listener.SetOperationTimeout(3000);

  CClientSocket console;
  ASSERT_TRUE(console.ConnectStation("127.0.0.1", listener.LocalPort(), 2000));
  teacherlink::CTimeOutSocket station;
  ASSERT_TRUE(listener.Accept(station));
  station.SetOperationTimeout(3000);
  ASSERT_TRUE(console.SendCommand(teacherlink::Command::StopRecord));
  char command[32] = {};
  ASSERT_GT(station.Receive(command, sizeof command), 0);
  // The station's answer and a later text, which the console never reads.
  const std::string texts = std::string("CMD<SEND_FILE_OVER>") + '\0' + "later" + '\0';
  ASSERT_EQ(station.Send(texts.data(), texts.size()), static_cast<int>(texts.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // arrived at the console

  int received = 1;
  int error = 0;
  std::thread peer([&] {
    char byte;
    received = station.Receive(&byte, 1);
    error = station.LastError();
    station.Close();
  });
  console.Close();
  peer.join();
  EXPECT_EQ(received, 0);
  EXPECT_NE(error, ECONNRESET);
  EXPECT_FALSE(console.IsOpen());
}

}  // namespace
}  // namespace recording
