/*
 * Asks the update page for a newer version and, if there is one, starts a separate program to
 * install it. RunUpdateCheck drives the steps: FetchUpdateOffer gets and parses the page,
 * IsNewerVersion decides, and HandOffText turns the offer into XML for the child's argument. Each
 * failure is an ordinary "no update" to the caller. No state is kept between calls.
 */
#include "UpdateCheck.h"

#include <glog/logging.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <vector>

#include "http/client.h"
#include "platform/process.h"

namespace tutorstation {
namespace {

// "1.0.10" gives {1, 0, 10}. An empty text, an empty part as in "1..0", or a sign, space or letter
// gives nothing. At most 9 digits a part keeps stoul from overflowing and throwing, even where
// unsigned long has 32 bits.
std::optional<std::vector<unsigned long>> VersionParts(const std::string& text) {
  std::vector<unsigned long> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, '.');) {
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    parts.push_back(std::stoul(part));
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// A missing member and one that is not a string both read as empty, so a JSON number or boolean
// counts as absent. `object` must be a JSON object, which the caller checks first.
std::string Member(const Json::Value& object, const char* name) {
  const Json::Value& v = object[name];
  return v.isString() ? v.asString() : std::string();
}

// Works in one pass over the input, so the "&" of an entity just written is not escaped again:
// "a<b&c" becomes "a&lt;b&amp;c".
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// The shorter version is filled up with zeros, so "1.2" and "1.2.0" are equal and "1.2.1" is newer
// than "1.2". An own version that cannot be read also means no update.
bool IsNewerVersion(const std::string& page, const std::string& own) {
  const auto p = VersionParts(page);
  const auto o = VersionParts(own);
  if (!p || !o) return false;
  const std::size_t n = std::max(p->size(), o->size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned long a = i < p->size() ? (*p)[i] : 0;
    const unsigned long b = i < o->size() ? (*o)[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

std::optional<UpdateOffer> FetchUpdateOffer(const UpdateCheckOptions& options) {
  LOG(INFO) << "CUpdateDlg::CheckUpdate";
  const http::Response response =
      http::Get(options.baseUrl + options.path, options.connectTimeout, options.totalTimeout, true);
  if (!response.ok()) {
    LOG(INFO) << "update check: no answer (" << response.status << " " << response.errorText << ")";
    return std::nullopt;
  }
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const char* begin = response.body.data();
  // The parser reads straight from response.body, without needing a terminating zero.
  if (!reader->parse(begin, begin + response.body.size(), &root, &errors) || !root.isObject()) {
    LOG(INFO) << "update check: the reply is not a JSON object";
    return std::nullopt;
  }
  UpdateOffer offer;
  offer.version = Member(root, "curAppVersion");
  if (!IsNewerVersion(offer.version, options.ownVersion)) return std::nullopt;
  // Any other non-empty text forces the update, and the comparison is case-sensitive.
  const std::string force = Member(root, "enforeUpdate");
  // "false" and "0" say optional as plainly as an empty text does.
  offer.force = !force.empty() && force != "false" && force != "0";
  offer.packageUrl = Member(root, "apkUrl");
  offer.packageSize = Member(root, "appSize");
  const std::string desc = Member(root, "desc");
  // "D$$V$$a$$b" gives date D, version text V and change log "a$$b": only the first two separators
  // split. Without a separator the whole text is the date, since substr up to npos takes
  // everything.
  const std::size_t first = desc.find("$$");
  offer.releaseDate = desc.substr(0, first);
  if (first != std::string::npos) {
    const std::string rest = desc.substr(first + 2);
    const std::size_t second = rest.find("$$");
    offer.versionText = rest.substr(0, second);
    if (second != std::string::npos) offer.changeLog = rest.substr(second + 2);
  }
  return offer;
}

// The version handed over is the text out of "desc", not the curAppVersion that was compared.
std::string HandOffText(const UpdateOffer& offer, const std::string& title,
                        const std::string& exePath) {
  return "<upd_info><title>" + XmlEscaped(title) + "</title><version>" +
         XmlEscaped(offer.versionText) + "</version><time>" + XmlEscaped(offer.releaseDate) +
         "</time><size>" + XmlEscaped(offer.packageSize) + "</size><desc>" +
         XmlEscaped(offer.changeLog) + "</desc><is_force>" + (offer.force ? "true" : "false") +
         "</is_force><url>" + XmlEscaped(offer.packageUrl) + "</url><exepath>" +
         XmlEscaped(exePath) + "</exepath></upd_info>";
}

// True says only that the program started, not that an update was installed.
bool RunUpdateCheck(const UpdateCheckOptions& options, const std::string& patchFetch,
                    const std::string& exePath) {
  const std::optional<UpdateOffer> offer = FetchUpdateOffer(options);
  if (!offer) return false;
  LOG(INFO) << (offer->force ? "Need force update." : "Need update.");
  platform::ChildProcess child =
      platform::ChildProcess::Start(patchFetch, {HandOffText(*offer, options.title, exePath)});
  if (!child.started()) {
    LOG(WARNING) << "update check: " << patchFetch << " did not start";
    return false;
  }
  return true;  // PatchFetch goes on by itself; the station never waits for it
}

}  // namespace tutorstation
