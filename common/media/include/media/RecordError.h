// Recorder error codes and the texts the recording window shows for them. 0 is success; the
// recorders' log lines begin with "CODE:" and the code, the user's texts carry no prefix.
#pragma once

namespace recording {

enum RecordError : int {
  kRecordOk = 0,
  // inputs, decoders, preview
  kNoCameraDevice = 10000,
  kDeviceNotSet = 10001,
  kVideoDeviceError2 = 10002,
  kVideoDeviceError = 10003,
  kNoStreamFound = 10004,
  kNoVideoStream = 10005,
  kNoAudioStream = 10006,
  kVideoDecoderNotFound = 10007,
  kVideoDecoderOpenFailed = 10008,
  kAudioDecoderNotFound = 10009,
  kAudioDecoderOpenFailed = 10010,
  kPreviewInitFailed = 10011,
  kPreviewModeFailed = 10012,
  kVideoQueueFailed = 10013,
  kAudioDeviceError = 10014,
  // output file and encoders
  kVideoStreamAllocFailed = 20001,
  kAudioStreamAllocFailed = 20002,
  kVideoEncoderOpenFailed = 20003,
  kAudioEncoderOpenFailed = 20004,
  kInvalidOutputPath = 20005,
  kOutputOpenFailed = 20006,
  kWriteHeaderFailed = 20007,
  // encoding while recording
  kVideoEncodeError = 30001,
  kAudioEncodeError = 30002,
  // writing the recording's file (the recording stops)
  kDiskFull = 30003,
  kOutputWriteFailed = 30004,
  // the teacher link's sockets
  kSocketStartupFailed = 40001,
  kSocketCreateFailed = 40002,
  kSocketBindFailed = 40003,
  kSocketListenFailed = 40005,
  kSocketNoAnswer = 40006,
  kTeacherReceiveFailed = 40007,
  // recorder state
  kNothingToRecord = 90001,
  kInvalidState = 90002,
};

}  // namespace recording

// The constant text of a code; any code without its own text (40004, 0, -1, …) gets
// "录制错误，请检查设备是否能正常使用". The caller neither copies nor frees it.
const wchar_t* GetRecordErrorText(int code);
