/*
 * Checks the lookup from code to text from both sides: listed codes against their exact wording,
 * and codes without an entry against the shared default.
 */
#include "media/RecordError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RecordErrorTest, TextsOfTheTable) {
  const struct {
    int code;
    const wchar_t* text;
  } cases[] = {
      {10000, L"没有发现摄像机设备"},
      {10002, L"当前视频设备错误"},
      {10003, L"当前视频设备错误"},
      {10008, L"打开视频解码器失败"},
      {20003, L"打开视频解码器失败"},
      {10014, L"当前音频设备错误"},
      {20001, L"不能分配视频流"},
      {20002, L"不能分配音频流"},
      {20007, L"写入文件头失败"},
      {30002, L"音频编码错误"},
      {40001, L"socket 初始化失败"},
      {40007, L"从教师端接受数据错误"},
      {90001, L"没有找到可录制的数据"},
      {90002, L"无效状态"},
  };
  for (const auto& c : cases) {
    // The wstring makes this compare characters; two bare pointers would compare addresses.
    EXPECT_EQ(std::wstring(c.text), GetRecordErrorText(c.code)) << c.code;
  }
}

TEST(RecordErrorTest, CodesWithoutTextGetTheDefault) {
  // 40004 is a gap inside the socket codes; 10015, 20000 and 90003 lie one step outside their
  // groups.
  for (int code : {40004, 0, -1, 12345, 10015, 20000, 90003}) {
    EXPECT_EQ(std::wstring(L"录制错误，请检查设备是否能正常使用"), GetRecordErrorText(code)) << code;
  }
  // The texts are static: the same pointer every time.
  EXPECT_EQ(GetRecordErrorText(10001), GetRecordErrorText(10001));
}

}  // namespace
