/*
 * Builds a text from a head, the separator and one field, then turns it into the fixed-size block
 * that is queued.
 */
#include "SlideTexts.h"

#include "slidelink/SlideShareMemory.h"

namespace slidehook {
namespace {

std::string Form(const std::string& head, const std::string& field) {
  const std::string text = head + slidelink::kSeparator + field;
  return text.substr(0, slidelink::CutAtCharacter(text.data(), text.size(), kMessageBufferSize - 1));
}

}  // namespace

std::string BeginText(const std::string& presentationPath) {
  return Form("&1BEGIN", presentationPath);
}

std::string SlideText(int index, const std::string& title) {
  return Form("&3" + std::to_string(index), title);
}

std::string EndText() { return Form("&5-1", "END"); }

std::string SentBytes(const std::string& text) {
  // A longer text is cut by bytes and a shorter one padded, so the result has 260 bytes either
  // way.
  std::string bytes = text.substr(0, kSentBytes);
  bytes.resize(kSentBytes, '\0');
  return bytes;
}

}  // namespace slidehook
