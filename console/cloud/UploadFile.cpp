// One file of a course: instant upload by its hash, else the multi-part upload, with bounded
// and counted attempts.
#include <glog/logging.h>

#include <exception>
#include <optional>
#include <utility>

#include "CLogCollect.h"
#include "CourseCloudFiles.h"
#include "JsonRead.h"
#include "UploadTask.h"
#include "foundation/QZUtils.h"
#include "platform/text.h"

// How one attempt ended: with the file's result, or failed (counted, and repeated after the
// wait while attempts are left).
struct CUploadTask::Attempt {
  static Attempt Result(int result) { return {false, result, {}}; }
  static Attempt Failed(std::string why) { return {true, -1, std::move(why)}; }
  static Attempt Stopped() {
    LOG(INFO) << "Stop.";
    return Result(1);
  }

  bool failed;
  int result;
  std::string why;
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

}  // namespace

int CUploadTask::UploadFile(const std::string& localFile, const std::string& remotePath) {
  FileBlocks blocks;
  bool hashed = false;
  int attemptsLeft = options_.retryCount;
  struct CloseAtEnd {
    std::FILE*& file;
    ~CloseAtEnd() { CloseFilePtr(file); }
  } closeAtEnd{m_file};
  for (;;) {
    Attempt attempt = Attempt::Result(-1);
    try {
      attempt = TryUpload(localFile, remotePath, blocks, hashed);
    } catch (const std::exception& e) {
      attempt = Attempt::Failed(std::string("exception: ") + e.what());
    }
    if (!attempt.failed) return attempt.result;

    LOG(INFO) << "Exception: " << attempt.why;
    blocks = FileBlocks{};
    hashed = false;  // the next attempt reads the file again
    m_uploadsize = m_committed_size;
    if (attemptsLeft <= 0) {
      LOG(ERROR) << "Try Failed. Quit upload thread.";
      m_state = TS_FAILED;
      usage().AddEvent(usage::kUploadAttemptsUsedUp);
      return -1;
    }
    --attemptsLeft;
    LOG(ERROR) << "try__" << options_.retryCount - attemptsLeft;
    WaitBeforeRetry();  // a stop ends it; the next attempt notices the stop first
  }
}

CUploadTask::Attempt CUploadTask::TryUpload(const std::string& localFile,
                                            const std::string& remotePath, FileBlocks& blocks,
                                            bool& hashed) {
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
        return Attempt::Failed("uploadDoesObject answered 200 without the stored paths");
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
      return SendParts(localFile, remotePath, blocks);
    default:
      LOG(INFO) << "content:" << m_api->ForLog(instant.data) << "size:" << instant.data.size();
      return Attempt::Failed("uploadwithhash error");
  }
}

CUploadTask::Attempt CUploadTask::SendParts(const std::string& localFile,
                                            const std::string& remotePath,
                                            const FileBlocks& blocks) {
  const HttpReply init = m_api->initUploadSignature(remotePath, blocks.hash, blocks.size, StopHook());
  if (stopping) return Attempt::Stopped();
  const std::optional<UploadTicket> ticket = ReadUploadTicket(init.data);
  LOG(INFO) << "initUploadSignature:"
            << m_api->ForLog(Utf8ToAnsi2(init.data), ticket ? &*ticket : nullptr);
  if (init.status != 200) return Attempt::Failed("initUploadSignature error");
  if (!ticket) return Attempt::Failed("initUploadSignature without its four values");

  // The listing of the parts the service holds is asked for and not used: every block is sent.
  const HttpReply held = m_api->listPartUpload(*ticket, StopHook());
  if (stopping) return Attempt::Stopped();
  if (held.status != 200) {
    LOG(INFO) << "query_blocks:" << m_api->ForLog(Utf8ToAnsi2(held.data), &*ticket);
  }

  for (const UploadBlock& block : blocks.blocks) {
    LOG(INFO) << "Start transmiting data.";
    UploadBlockCursor cursor(block, m_file, *this);
    const HttpReply part =
        m_api->uploadPartObject(cursor, *ticket, block.index, block.size, StopHook());
    if (stopping) return Attempt::Stopped();
    if (part.status != 200) {
      const std::string body = m_api->ForLog(Utf8ToAnsi2(part.data), &*ticket);
      LOG(ERROR) << "blockuploads error!!!! status_code:" << part.status << ", " << body;
      LOG(INFO) << "BlockUploads:" << body;
      return Attempt::Failed("BlockUploads error");
    }
  }

  const HttpReply after = m_api->listPartUpload(*ticket, StopHook());
  if (stopping) return Attempt::Stopped();
  LOG(INFO) << "query_blocks:" << m_api->ForLog(Utf8ToAnsi2(after.data), &*ticket);

  const HttpReply done =
      m_api->completePartUpload(*ticket, blocks.hash, remotePath, blocks.size, StopHook());
  if (stopping) return Attempt::Stopped();
  const std::string body = m_api->ForLog(Utf8ToAnsi2(done.data), &*ticket);
  LOG(INFO) << "completePartUpload:" << body;
  switch (done.status) {
    case 200:
      if (!NamesTheStoredFile(done.data)) {
        return Attempt::Failed("completePartUpload answered 200 without the stored paths");
      }
      LOG(INFO) << "Upload done!! " << body;
      RecordCloudPath(localFile, remotePath, done.data);
      return Attempt::Result(0);
    case 404:
      LOG(ERROR) << "Upload Failed, Try again.";
      return Attempt::Failed("Upload Failed, Try again.");
    case 400:
      LOG(ERROR) << "Error occured(upload_with_blocks). " << body;
      m_state = TS_FAILED;
      return Attempt::Result(-1);
    default:
      // Not stored: another attempt, counted like the others.
      return Attempt::Failed("completePartUpload answered " + std::to_string(done.status));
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
