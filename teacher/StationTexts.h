// What the station tells the teacher: its state line, and the messages of failures that need
// the teacher (a balloon would pass unseen).
#pragma once

#include <string>
#include <vector>

namespace tutorstation {

inline constexpr char kMessageCaption[] = "提示";

// The kinds of message: the teacher sees one box of each kind at a time, with the newest text.
enum class Notice { kCommandLink, kStreamPort, kRecordKept };

inline constexpr char kStateWaiting[] = "等待控制端连接";
inline constexpr char kStateConnected[] = "已连接控制端 ";  // + the console's address
inline constexpr char kStateRecording[] = "正在录制";
inline constexpr char kStateSending[] = "正在发送课程记录";

inline constexpr char kCommandLinkFailed[] = "命令连接失败";
inline constexpr char kMissingArchive[] = "文件不存在";
inline constexpr char kExitWhileRecording[] =
    "您录制课程未停止，若退出将导致课程无法完全保存，是否继续退出？";
inline constexpr char kExitQuestion[] = "确定要退出Vorek教师端吗？";

inline std::string ConnectFailedText(int error) { return "Socket连接失败: " + std::to_string(error); }

inline std::string SendFailedText(int error) {
  return error ? "文件发送失败: " + std::to_string(error) : std::string("文件发送失败");
}

// A transfer that failed: why, and where the record is now.
inline std::string KeptRecordText(const std::string& why, const std::string& path) {
  return why + "\n课程记录未能发送到控制端，已保存在：" + path;
}

// The kept records that the bound on their number and size removed, one path a line.
inline std::string RemovedRecordsText(const std::vector<std::string>& paths) {
  std::string text = "为限制占用的磁盘空间，已删除较早保存的课程记录：";
  for (const std::string& path : paths) text += "\n" + path;
  return text;
}

inline std::string PortTakenText(int port) {
  return "端口" + std::to_string(port) +
         "已被其他程序占用，教师端无法等待控制端连接。请关闭占用该端口的程序后重新启动教师端。";
}

}  // namespace tutorstation
