#include "RecordArchive.h"

#include <glog/logging.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "StationTexts.h"
#include "teacherlink/LinkWire.h"

namespace tutorstation {
namespace fs = std::filesystem;

SendOutcome SendRecordFile(const std::string& consoleAddress, std::uint16_t port,
                           const std::string& archive, const SendBounds& bounds) {
  auto failed = [](std::string text) {
    LOG(WARNING) << text;
    return SendOutcome{false, std::move(text)};
  };
  std::error_code ec;
  if (!fs::is_regular_file(archive, ec)) return failed(std::string(kMissingArchive) + " " + archive);
  const std::uint64_t size = fs::file_size(archive, ec);
  std::ifstream in(archive, std::ios::binary);
  if (ec || !in) return failed(std::string(kMissingArchive) + " " + archive);
  teacherlink::CTimeOutSocket socket;
  socket.SetOperationTimeout(bounds.sendMs);
  if (!socket.Connect(consoleAddress, port, bounds.connectMs)) {
    return failed(ConnectFailedText(socket.LastError()));
  }
  const auto record = teacherlink::EncodeFindData({size, "RecordFile.zip"});
  if (socket.Send(record.data(), record.size()) != static_cast<int>(record.size())) {
    return failed(SendFailedText(socket.LastError()));
  }
  std::vector<char> piece(teacherlink::kArchivePieceSize);
  std::uint64_t sent = 0;
  while (sent < size) {
    const std::uint64_t want = std::min<std::uint64_t>(piece.size(), size - sent);
    in.read(piece.data(), static_cast<std::streamsize>(want));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    if (socket.Send(piece.data(), static_cast<std::size_t>(got)) != got) {
      LOG(WARNING) << "archive send failed after " << sent << " bytes";
      return failed(SendFailedText(socket.LastError()));
    }
    sent += static_cast<std::uint64_t>(got);
  }
  socket.Close();
  if (sent != size) {
    LOG(WARNING) << "archive changed while it was sent: " << sent << " of " << size;
    return failed(SendFailedText(0));
  }
  LOG(INFO) << "文件发送成功 " << sent;
  return {true, {}};
}

std::string KeepUnsavedArchive(const std::string& archive, const std::string& appData,
                               const std::string& stamp) {
  std::error_code ec;
  if (!fs::is_regular_file(archive, ec)) return {};
  const std::string target = appData + "RecordFile.zip.UnSave-" + stamp;
  fs::rename(archive, target, ec);
  if (ec) {
    // Another file system: copy, then remove the original.
    fs::copy_file(archive, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      LOG(WARNING) << "unsaved archive " << target << ": " << ec.message();
      return {};
    }
    fs::remove(archive, ec);
  }
  LOG(INFO) << "unsaved archive kept as " << target;
  return target;
}

}  // namespace tutorstation
