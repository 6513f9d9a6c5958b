/*
 * Builds the texts and web addresses for sharing a published course on QQ and Weibo, with site
 * bases and name taken from the settings.
 */
#include "ShareLinks.h"

#include "course/QZUtils.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

// Trailing slashes go because the appended paths begin with one: "host//" becomes "host".
std::string Base(const char* key, const char* fallback) {
  std::string base = platform::Settings::Instance().Get(key, fallback);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Converted to UTF-8 first, so the encoding works on bytes.
std::string Encoded(const std::wstring& text) { return UrlEncode(platform::ToUtf8(text)); }

}  // namespace

std::wstring ShareGreeting(int listState) {
  return listState == 3 ? L"课程已发布，快快分享吧！" : L"恭喜！课程发布成功。";
}

ShareSites ShareSites::FromSettings() {
  return {Base("share.qq_base", "https://connect.qq.example"),
          Base("share.weibo_base", "https://service.weibo.example"),
          platform::Settings::Instance().Get("share.site_name", "Vorek")};
}

std::wstring ShareSentence(const std::wstring& course, const std::wstring& link) {
  return L"我使用Vorek录制了课程《" + course + L"》，欢迎大家围观。观看网址：" + link +
         L" (Vorek-最专业的课件制作工具)";
}

// The link travels twice, as the url and inside the title's sentence, each value encoded
// separately before joining.
std::string QqShareAddress(const ShareSites& sites, const std::wstring& course,
                           const std::wstring& link) {
  return sites.qqBase + "/widget/shareqq/index.html?url=" + Encoded(link) +
         "&showcount=0&desc=&summary=" + Encoded(course) +
         "&title=" + Encoded(ShareSentence(course, link)) + "&site=" + UrlEncode(sites.siteName) +
         "&pics=";
}

// There is no separate link parameter here; the link reaches the site only within the sentence.
std::string WeiboShareAddress(const ShareSites& sites, const std::wstring& course,
                              const std::wstring& link) {
  return sites.weiboBase + "/share/share.php?title=" + Encoded(ShareSentence(course, link));
}
