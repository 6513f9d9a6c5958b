/*
 * Maps a numeric recording error code to a fixed message by walking a small constant table, and
 * answers with one general message for a code the table lacks.
 */
#include "media/RecordError.h"

#include <iterator>

namespace {

struct Entry {
  int code;
  const wchar_t* text;
};

constexpr Entry kTexts[] = {
    {10000, L"没有发现摄像机设备"},
    {10001, L"设备没有设置"},
    {10002, L"当前视频设备错误"},
    {10003, L"当前视频设备错误"},
    {10004, L"没有发现设备,请检查视频设备"},
    {10005, L"没有发现视频流"},
    {10006, L"没有发现音频流"},
    {10007, L"查找视频解码器失败"},
    {10008, L"打开视频解码器失败"},
    {10009, L"查找音频解码器失败"},
    {10010, L"打开音频解码器失败"},
    {10011, L"初始化SDL失败"},
    {10012, L"设置SDL模式失败"},
    {10013, L"初始化视频fifo队列错误"},
    {10014, L"当前音频设备错误"},
    {20001, L"不能分配视频流"},
    {20002, L"不能分配音频流"},
    {20003, L"打开视频解码器失败"},
    {20004, L"打开音频解码器失败"},
    {20005, L"无效的输出路径"},
    {20006, L"打开摄像头失败"},
    {20007, L"写入文件头失败"},
    {30001, L"视频编码错误"},
    {30002, L"音频编码错误"},
    {30003, L"磁盘空间不足"},
    {30004, L"录制文件无法写入"},
    {40001, L"socket 初始化失败"},
    {40002, L"socket 创建失败"},
    {40003, L"socket 绑定失败"},
    {40005, L"socket 监听失败"},
    {40006, L"socket 响应失败"},
    {40007, L"从教师端接受数据错误"},
    {90001, L"没有找到可录制的数据"},
    {90002, L"无效状态"},
};

constexpr const wchar_t* kDefaultText = L"录制错误，请检查设备是否能正常使用";

}  // namespace

const wchar_t* GetRecordErrorText(int code) {
  // The result points to a string literal, so it is never null, stays valid for the whole run and
  // must not be freed. A code without a row, such as 40004, passes the whole loop.
  for (const Entry& e : kTexts) {
    if (e.code == code) return e.text;
  }
  return kDefaultText;
}
