// One file of a course: instant upload by its hash, else the multi-part upload, with bounded
// and counted attempts. An attempt after a failure goes on with the parts the service holds.
#include <glog/logging.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "CLogCollect.h"
#include "CourseCloudFiles.h"
#include "jsonread/JsonRead.h"
#include "UploadTask.h"
#include "course/QZUtils.h"
#include "platform/text.h"

namespace {

// Failures told only in the log before the row says that the file is being retried.
constexpr int kQuietFailures = 3;
constexpr wchar_t kWaitingNotice[] = L"等待网络";

// Why a request failed, in the teacher's words, and whether waiting for the network helps.
struct Trouble {
  std::wstring text;
  bool network = false;
};

Trouble TroubleOf(const HttpReply& reply) {
  switch (reply.error) {
    case http::Error::Ok:
      break;
    case http::Error::Timeout:
      return {L"网络连接超时", true};
    case http::Error::Connect:
      return {L"网络连接失败", true};
    case http::Error::Tls:
      return {L"服务器的证书无效", false};
    default:  // an oversized answer, a redirect refused, anything else
      return {L"服务器的回答无法识别", false};
  }
  if (reply.status == 200) return {L"服务器的回答无法识别", false};
  return {platform::FromUtf8(FormatString("服务器异常（HTTP %d）", reply.status)), false};
}

}  // namespace

// How one attempt ended: with the file's result, or failed (counted, and repeated after the
// wait while attempts are left).
struct CUploadTask::Attempt {
  static Attempt Result(int result) { return {false, result, {}, {}}; }
  static Attempt Failed(std::string why, Trouble trouble = {L"读取文件失败", false}) {
    return {true, -1, std::move(why), std::move(trouble)};
  }
  static Attempt Failed(std::string why, const HttpReply& reply) {
    return Failed(std::move(why), TroubleOf(reply));
  }
  static Attempt Stopped() {
    LOG(INFO) << "Stop.";
    return Result(1);
  }

  bool failed;
  int result;
  std::string why;
  Trouble trouble;
};

namespace {

// The four values of the upload, all present as texts, or nothing.
std::optional<UploadTicket> ReadUploadTicket(const std::string& body) {
  Json::Value root;
  if (!ReadJson(body, &root) || !root.isObject() || !root["data"].isObject()) return std::nullopt;
  const Json::Value& data = root["data"];
  UploadTicket ticket;
  for (auto [name, value] : {std::pair{"signature", &ticket.signature},
                             std::pair{"expires", &ticket.expires},
                             std::pair{"uploadId", &ticket.uploadId},
                             std::pair{"objectKey", &ticket.objectKey}}) {
    if (!data[name].isString() || data[name].asString().empty()) return std::nullopt;
    *value = data[name].asString();
  }
  return ticket;
}

// A 200 that stores a file names where: `videoPath` and `path`, both texts. Anything else (an
// HTML page, "{}") stored nothing, whatever its status.
bool NamesTheStoredFile(const std::string& body) {
  Json::Value root;
  return ReadJson(body, &root) && root.isObject() && root["videoPath"].isString() &&
         root["path"].isString() && !root["path"].asString().empty();
}

// Which blocks the service holds already, from a listing's "data": each entry names its block
// by "partNumber" (counted from 0, as the parts are sent) and, when it gives one, a "size" that
// must be the block's. Anything else is sent again.
std::vector<bool> HeldParts(const std::string& body, const FileBlocks& blocks) {
  std::vector<bool> held(blocks.blocks.size(), false);
  Json::Value root;
  if (!ReadJson(body, &root) || !root.isObject() || !root["data"].isArray()) return held;
  for (const Json::Value& entry : root["data"]) {
    if (!entry.isObject() || !entry["partNumber"].isIntegral()) continue;
    const Json::LargestInt number = entry["partNumber"].asLargestInt();
    if (number < 0 || number >= static_cast<Json::LargestInt>(blocks.blocks.size())) continue;
    const UploadBlock& block = blocks.blocks[static_cast<std::size_t>(number)];
    const Json::Value& size = entry["size"];
    if (!size.isNull() && (!size.isIntegral() || size.asLargestInt() != block.size)) continue;
    held[static_cast<std::size_t>(number)] = true;
  }
  return held;
}

}  // namespace

int CUploadTask::UploadFile(const std::string& localFile, const std::string& remotePath) {
  FileBlocks blocks;
  bool hashed = false;
  std::optional<OpenUpload> open;
  int attemptsLeft = options_.retryCount;
  struct CloseAtEnd {
    std::FILE*& file;
    ~CloseAtEnd() { CloseFilePtr(file); }
  } closeAtEnd{m_file};
  for (int failures = 1;; ++failures) {
    Attempt attempt = Attempt::Result(-1);
    try {
      attempt = TryUpload(localFile, remotePath, blocks, hashed, open);
    } catch (const std::exception& e) {
      attempt = Attempt::Failed(std::string("exception: ") + e.what(), Trouble{L"程序异常", false});
    }
    if (!attempt.failed) {
      Tell({}, {});
      return attempt.result;
    }

    LOG(INFO) << "Exception: " << attempt.why;
    blocks = FileBlocks{};
    hashed = false;  // the next attempt reads the file again
    m_uploadsize = m_committed_size;
    if (attemptsLeft <= 0) {
      LOG(ERROR) << "Try Failed. Quit upload thread.";
      m_state = TS_FAILED;
      usage().AddEvent(usage::kUploadAttemptsUsedUp);
      Tell({}, {});
      return -1;
    }
    --attemptsLeft;
    LOG(ERROR) << "try__" << options_.retryCount - attemptsLeft;
    TellFailure(attempt, failures);
    WaitBeforeRetry();  // a stop ends it; the next attempt notices the stop first
  }
}

// A cut network is told at once, a failing service after a few quiet attempts.
void CUploadTask::TellFailure(const Attempt& attempt, int failures) {
  const std::wstring count = std::to_wstring(failures);
  if (attempt.trouble.network) {
    Tell(kWaitingNotice, attempt.trouble.text + L"，等待网络恢复后继续上传（第" + count + L"次重试）");
  } else if (failures >= kQuietFailures) {
    Tell(L"重试中", L"第" + count + L"次重试：" + attempt.trouble.text);
  }
}

CUploadTask::Attempt CUploadTask::TryUpload(const std::string& localFile,
                                            const std::string& remotePath, FileBlocks& blocks,
                                            bool& hashed, std::optional<OpenUpload>& open) {
  if (stopping) {
    LOG(INFO) << "cb_ut->stopping";
    return Attempt::Result(1);
  }
  if (!hashed) {
    CloseFilePtr(m_file);
    if (!OpenUploadFile(localFile)) return Attempt::Result(-1);
    LOG(INFO) << "CUploadTask::MakeTaskFileHashToVec";
    switch (MakeTaskFileHashToVec(m_file, blocks, StopHook())) {
      case HashResult::Done:
        break;
      case HashResult::Stopped:
        LOG(INFO) << "cb_ut->stopping";
        return Attempt::Result(1);
      case HashResult::ReadError:
        return Attempt::Failed("read error in " + localFile);
    }
    hashed = true;
  }
  if (stopping) {
    LOG(INFO) << "cb_ut->stopping";
    return Attempt::Result(1);
  }

  const HttpReply instant = m_api->uploadDoesObject(remotePath, blocks.hash, blocks.size, StopHook());
  if (stopping) return Attempt::Stopped();
  switch (instant.status) {
    case 200:
      if (!NamesTheStoredFile(instant.data)) {
        LOG(INFO) << "content:" << m_api->ForLog(instant.data) << "size:" << instant.data.size();
        return Attempt::Failed("uploadDoesObject answered 200 without the stored paths", instant);
      }
      ReportProgress(blocks.size);
      RecordCloudPath(localFile, remotePath, instant.data);
      LOG(INFO) << "秒传:" << localFile;
      return Attempt::Result(0);
    case 400: {
      const std::string body = m_api->ForLog(instant.data);
      LOG(ERROR) << "Error occured(upload_with_hash). " << body;
      m_state = TS_FAILED;
      usage().AddUploadEvent(m_remote_path, L"400", platform::FromUtf8(body));
      return Attempt::Result(-1);
    }
    case 404:
      return SendParts(localFile, remotePath, blocks, open);
    default:
      LOG(INFO) << "content:" << m_api->ForLog(instant.data) << "size:" << instant.data.size();
      return Attempt::Failed("uploadwithhash error", instant);
  }
}

CUploadTask::Attempt CUploadTask::SendParts(const std::string& localFile,
                                            const std::string& remotePath,
                                            const FileBlocks& blocks,
                                            std::optional<OpenUpload>& open) {
  // The upload an earlier attempt began goes on while the file is the same.
  if (open && (open->hash != blocks.hash || open->size != blocks.size)) open.reset();
  if (!open) {
    const HttpReply init =
        m_api->initUploadSignature(remotePath, blocks.hash, blocks.size, StopHook());
    if (stopping) return Attempt::Stopped();
    const std::optional<UploadTicket> ticket = ReadUploadTicket(init.data);
    LOG(INFO) << "initUploadSignature:"
              << m_api->ForLog(Utf8ToAnsi2(init.data), ticket ? &*ticket : nullptr);
    if (init.status != 200) return Attempt::Failed("initUploadSignature error", init);
    if (!ticket) return Attempt::Failed("initUploadSignature without its four values", init);
    open = OpenUpload{*ticket, blocks.hash, blocks.size};
  }
  const UploadTicket ticket = open->ticket;
  // A refusal of the ticket ends it: the next attempt begins a new upload.
  const auto failed = [&open](std::string why, const HttpReply& reply) {
    if (reply.error == http::Error::Ok && (reply.status == 401 || reply.status == 403)) open.reset();
    return Attempt::Failed(std::move(why), reply);
  };

  const HttpReply listing = m_api->listPartUpload(ticket, StopHook());
  if (stopping) return Attempt::Stopped();
  std::vector<bool> held(blocks.blocks.size(), false);
  if (listing.status == 200) {
    held = HeldParts(listing.data, blocks);
  } else {
    LOG(INFO) << "query_blocks:" << m_api->ForLog(Utf8ToAnsi2(listing.data), &ticket);
  }
  // Once the storage answers again, the row stops saying that it waits or retries.
  const auto count = static_cast<std::size_t>(std::count(held.begin(), held.end(), true));
  const std::wstring goingOn = count == 0 ? std::wstring(L"已恢复连接，继续上传")
                                          : L"已恢复连接，继续上传：服务器已有的 " +
                                                std::to_wstring(count) + L" 块不再重发";
  if (listing.status == 200 && !m_notice.empty()) Tell({}, goingOn);
  std::size_t skipped = 0;
  for (const UploadBlock& block : blocks.blocks) {
    if (held[static_cast<std::size_t>(block.index)]) {
      ++skipped;
      ReportProgress(block.size);
      continue;
    }
    LOG(INFO) << "Start transmiting data.";
    UploadBlockCursor cursor(block, m_file, *this);
    const HttpReply part =
        m_api->uploadPartObject(cursor, ticket, block.index, block.size, StopHook());
    if (stopping) return Attempt::Stopped();
    if (part.status != 200) {
      const std::string body = m_api->ForLog(Utf8ToAnsi2(part.data), &ticket);
      LOG(ERROR) << "blockuploads error!!!! status_code:" << part.status << ", " << body;
      LOG(INFO) << "BlockUploads:" << body;
      return failed("BlockUploads error", part);
    }
    if (!m_notice.empty()) Tell({}, goingOn);
  }
  if (skipped > 0) LOG(INFO) << "went on after " << skipped << " parts the service held";

  const HttpReply after = m_api->listPartUpload(ticket, StopHook());
  if (stopping) return Attempt::Stopped();
  LOG(INFO) << "query_blocks:" << m_api->ForLog(Utf8ToAnsi2(after.data), &ticket);

  const HttpReply done =
      m_api->completePartUpload(ticket, blocks.hash, remotePath, blocks.size, StopHook());
  if (stopping) return Attempt::Stopped();
  const std::string body = m_api->ForLog(Utf8ToAnsi2(done.data), &ticket);
  LOG(INFO) << "completePartUpload:" << body;
  switch (done.status) {
    case 200:
      if (!NamesTheStoredFile(done.data)) {
        return Attempt::Failed("completePartUpload answered 200 without the stored paths", done);
      }
      LOG(INFO) << "Upload done!! " << body;
      open.reset();
      RecordCloudPath(localFile, remotePath, done.data);
      return Attempt::Result(0);
    case 404:
      LOG(ERROR) << "Upload Failed, Try again.";
      return failed("Upload Failed, Try again.", done);
    case 400:
      LOG(ERROR) << "Error occured(upload_with_blocks). " << body;
      m_state = TS_FAILED;
      return Attempt::Result(-1);
    default:
      // Not stored: another attempt, counted like the others.
      return Attempt::Failed("completePartUpload answered " + std::to_string(done.status), done);
  }
}

bool CUploadTask::OpenUploadFile(const std::string& localFile) {
  m_file = std::fopen(localFile.c_str(), "rb");
  if (m_file) {
    LOG(INFO) << "打开文件: " << localFile;
    return true;
  }
  m_state = TS_FAILED;
  LOG(ERROR) << "打开文件失败: " << localFile;
  usage().AddEvent(usage::kUploadOpenFail);
  usage().AddUploadEvent(m_remote_path, L"10", L"打开文件失败");
  return false;
}
