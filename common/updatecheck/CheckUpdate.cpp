/*
 * Fetches the update page, decides whether it announces a newer version than this build, and
 * starts PatchFetch with the result as one XML text. _CheckUpdate has to finish first: it fills
 * the object's public fields from the reply, which NeedUpdate, HandOffText and StartPatchFetch
 * then read. No lock guards those fields, so a worker that runs the check must be done before
 * another thread uses them. When StartPatchFetch returns 1, the caller holds the console back with
 * WaitForPatchFetch. The version and text functions keep no state.
 */
#include "updatecheck/CheckUpdate.h"

#include "http/client.h"
#include "http/online.h"
#include "jsonread/JsonRead.h"
#include "platform/settings.h"
#include "platform/text.h"

#include <glog/logging.h>

#include <algorithm>
#include <optional>

namespace {

// The fields of a dotted version; nothing when one is not a decimal number that fits.
std::optional<std::vector<unsigned long long>> VersionFields(const std::string& text) {
  std::vector<unsigned long long> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string field = text.substr(start, dot == std::string::npos ? dot : dot - start);
    // At most 18 digits stay below 2^64, so stoull cannot throw. An empty text, "1..0" and "1."
    // each have an empty field and give nothing.
    if (field.empty() || field.size() > 18 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    fields.push_back(std::stoull(field));
    if (dot == std::string::npos) return fields;
    start = dot + 1;
  }
}

// A member read as a string: texts as they are, numbers and booleans as JSON writes them,
// objects, arrays and null as empty.
std::wstring TextMember(const Json::Value& root, const char* name) {
  // On a const object a missing name reads as null and is not inserted. `root` must be an object,
  // which _CheckUpdate has checked.
  const Json::Value& value = root[name];
  // asString would throw for an object or array. A number 12 becomes "12", and false becomes
  // "false", which is not empty.
  if (value.isNull() || value.isObject() || value.isArray()) return {};
  return platform::FromUtf8(value.asString());
}

}  // namespace

bool IsNewerVersion(const std::string& server, const std::string& own) {
  auto theirs = VersionFields(server);
  auto ours = VersionFields(own);
  if (!theirs || !ours) return false;
  const std::size_t size = std::max(theirs->size(), ours->size());
  theirs->resize(size, 0);
  ours->resize(size, 0);
  return *theirs > *ours;
}

bool IsVersion(const std::string& version, const std::string& announced) {
  auto fields = VersionFields(version);
  const auto wanted = VersionFields(announced);
  if (!fields || !wanted) return false;
  fields->resize(std::max(fields->size(), wanted->size()), 0);
  return std::equal(wanted->begin(), wanted->end(), fields->begin());
}

UpdateDesc SplitUpdateDesc(const std::wstring& desc) {
  UpdateDesc parts;
  const std::size_t first = desc.find(L"$$");
  parts.date = desc.substr(0, first);
  if (first == std::wstring::npos) return parts;
  // For "d$$v$$l" the marks are at 1 and 4: the version is one character from 3, the change log
  // starts at 6. Searching from first + 2 keeps a '$' of the first mark out of the second.
  const std::size_t second = desc.find(L"$$", first + 2);
  parts.version = desc.substr(first + 2, second == std::wstring::npos ? second : second - first - 2);
  if (second != std::wstring::npos) parts.changeLog = desc.substr(second + 2);
  return parts;
}

std::wstring XmlEscapeText(const std::wstring& text) {
  std::wstring out;
  // One pass over the source, so the '&' of an entity just written is not escaped again: "a<b&c"
  // gives "a&lt;b&amp;c".
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

CCheckUpdate::CCheckUpdate(std::string ownVersion, std::wstring title)
    : ownVersion_(std::move(ownVersion)), title_(std::move(title)) {
  // Tests the member, since the parameter has been moved from.
  if (ownVersion_.empty())
    ownVersion_ = std::to_string(TAVIX_VERSION_MAJOR) + "." + std::to_string(TAVIX_VERSION_MINOR) +
                  "." + std::to_string(TAVIX_VERSION_BUILD) + "." +
                  std::to_string(TAVIX_VERSION_REVISION);
}

std::string CCheckUpdate::PageAddress(const std::string& path) {
  std::string base = platform::Settings::Instance().Get("update.base", "https://update.tavix.example");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

int CCheckUpdate::_CheckUpdate(const std::string& address) {
  LOG(INFO) << "CCheckUpdate::_CheckUpdate";
  // Whoever answers the page picks the package and whether the console closes for it.
  if (!http::IsHttpsAddress(address)) {
    LOG(WARNING) << "the update page is not fetched over plain http, no update is offered: " << address;
    return 0;
  }
  http::Request request;
  request.url = address;
  request.followRedirects = true;
  // The test above sees just the first address; this also holds for those a redirect leads to.
  request.httpsOnly = true;
  request.connectTimeout = connectTimeout;
  request.totalTimeout = totalTimeout;
  const http::Response response = http::Perform(request);
  if (response.status != 200) {
    g_bOnline = 0;
    std::string line;
    if (response.error == http::Error::Timeout) line += "网络太慢了Time Out!!!";
    if (response.error == http::Error::Connect) line += "网络情况差，连不上服务器";
    LOG(WARNING) << line << response.errorText << " (status " << response.status << ")";
    return 0;
  }
  // A 200 reply whose transfer still failed is dropped without marking us offline. The fields are
  // written only once the body has been read as an object.
  if (response.error != http::Error::Ok) return 0;
  Json::Value root;
  if (!ReadJson(response.body, &root) || !root.isObject()) return 0;
  curAppVersion = TextMember(root, "curAppVersion");
  desc = TextMember(root, "desc");
  // Any text sets the flag, even "0" or "false"; a missing, null, empty, object or array member
  // leaves it 0.
  enforce = TextMember(root, "enforeUpdate").empty() ? 0 : 1;
  important = TextMember(root, "isImportant").empty() ? 0 : 1;
  apkUrl = TextMember(root, "apkUrl");
  appSize = TextMember(root, "appSize");
  return NeedUpdate() ? 1 : 0;
}

bool CCheckUpdate::NeedUpdate() const {
  return IsNewerVersion(platform::ToUtf8(curAppVersion), ownVersion_);
}

std::wstring CCheckUpdate::HandOffText(const std::string& exePath, bool force) const {
  const UpdateDesc parts = SplitUpdateDesc(desc);
  // Names are fixed literals and go in as they are; values are escaped, so a "</desc>" in the
  // change log cannot end its element.
  auto element = [](const wchar_t* name, const std::wstring& value) {
    return std::wstring(L"<") + name + L">" + XmlEscapeText(value) + L"</" + name + L">";
  };
  return L"<upd_info>" + element(L"title", title_) + element(L"version", parts.version) +
         element(L"app_version", curAppVersion) + element(L"time", parts.date) + element(L"size", appSize) +
         element(L"desc", parts.changeLog) +
         element(L"is_force", force ? L"true" : L"false") + element(L"url", apkUrl) +
         element(L"exepath", platform::FromUtf8(exePath)) + L"</upd_info>";
}

int CCheckUpdate::StartPatchFetch(const std::string& patchFetch, const std::string& exePath,
                                  const Launcher& launcher) const {
  LOG(INFO) << (enforce ? "Need force update." : "Need update.");
  const bool force = enforce != 0;
  const bool started = launcher(patchFetch, {platform::ToUtf8(HandOffText(exePath, force))});
  // A compulsory update that cannot be started must not hold the console back, hence 0 whatever
  // `enforce` says.
  if (!started) {
    LOG(ERROR) << "CCheckUpdate: " << patchFetch << " did not start; the console goes on";
    return 0;
  }
  return force ? 1 : 0;
}

void WaitForPatchFetch(platform::ChildProcess& patchFetch) {
  using namespace std::chrono_literals;
  // One hour bounds a single wait, not the whole: the loop asks again until the child has ended. A
  // child that never started ends it at once.
  while (patchFetch.started() && !patchFetch.Wait(1h)) {
  }
  LOG(INFO) << "PatchFetch ended without installing the update; the console starts";
}
