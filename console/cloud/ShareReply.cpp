/*
 * Takes the share id out of a reply and accepts it only if its characters can stand unescaped in a
 * link; the first check that fails sets `error` and leaves `id` empty.
 */
#include "ShareReply.h"

#include "jsonread/JsonRead.h"
#include "course/QZUtils.h"

namespace {

bool IsShareIdChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.' || c == '~';
}

bool IsShareId(const std::string& id) {
  // Dots alone would act as a relative path segment: "a.b" passes, ".." does not.
  bool onlyDots = true;
  for (const char c : id) {
    if (!IsShareIdChar(c)) return false;
    onlyDots = onlyDots && c == '.';
  }
  return !id.empty() && !onlyDots;
}

}  // namespace

ShareReply ParseShareReply(std::string_view body) {
  ShareReply reply;
  Json::Value root;
  if (!ReadJson(body, &root) || !root.isObject() || !root["shareid"].isString()) {
    reply.error = L"Parse share response failed.";
    return reply;
  }
  std::string id = root["shareid"].asString();
  TrimSpace(id);
  if (!IsShareId(id)) {
    reply.error = L"Share ID is not found.";
    return reply;
  }
  reply.id = std::move(id);
  return reply;
}
