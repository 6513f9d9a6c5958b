// The slide texts the add-in sends the recording window: "&1BEGIN｜｜<path>", "&3<index>｜｜<title>"
// and "&5-1｜｜END", UTF-8, sent as the first 260 bytes of a zero-filled 5200-byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace slidehook {

inline constexpr std::size_t kMessageBufferSize = 5200;
inline constexpr std::size_t kSentBytes = 260;
inline constexpr std::uintptr_t kCopyDataKind = 24;
inline constexpr char kReceiverTitle[] = "SlideHookReceiveDlg";
inline constexpr char kTeacherReceiverTitle[] = "SlideHookReceiveTeacherDlg";

// Each text is cut to 5199 bytes at a character boundary, so the buffer stays terminated.
std::string BeginText(const std::string& presentationPath);
std::string SlideText(int index, const std::string& title);
std::string EndText();

// The bytes the receiver gets: the text's first 260 bytes, zero-filled (a text of 260 bytes or
// more arrives without its terminator).
std::string SentBytes(const std::string& text);

}  // namespace slidehook
