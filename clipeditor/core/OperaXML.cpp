#include "OperaXML.h"

#include <algorithm>
#include <functional>

#include "TimeText.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace clipeditor {

namespace {

constexpr double kSlack = 0.00001;

// The first child's value, text or CDATA.
std::wstring ChildText(pugi::xml_node parent, const char* name) {
  const pugi::xml_node child = parent.child(name);
  return child ? platform::FromUtf8(child.first_child().value()) : std::wstring();
}

long long Number(const std::wstring& text, long long otherwise) {
  if (text.empty() || text.size() > 9) return otherwise;
  long long n = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return otherwise;
    n = n * 10 + (c - L'0');
  }
  return n;
}

// "thumb/slide_12.jpg" -> 12.
int PictureOf(const std::wstring& thumb, int otherwise) {
  const size_t slash = thumb.find_last_of(L"/\\");
  std::wstring name = slash == std::wstring::npos ? thumb : thumb.substr(slash + 1);
  const std::wstring prefix = L"slide_", suffix = L".jpg";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return otherwise;
  }
  return int(Number(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), otherwise));
}

template <typename Node>
void SortAndRenumber(std::vector<Node>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
    const double ta = ParseTime(a.timeText), tb = ParseTime(b.timeText);
    if (!TimesEqual(ta, tb)) return ta < tb;
    return Number(a.id, 0) < Number(b.id, 0);
  });
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i].id = std::to_wstring(i + 1);
}

bool Complete(const TimeRange& r) { return r.start >= 0 && r.end > -1 && r.end != r.start; }

// Whether t lies inside one of the ranges, and the length of the complete ranges before it.
std::pair<bool, double> RemovedBefore(const std::vector<TimeRange>& areas, double t) {
  bool inside = false;
  double before = 0;
  for (const TimeRange& r : areas) {
    if (r.start - kSlack < t && t < r.end + kSlack) inside = true;
    if (Complete(r) && r.end < t + kSlack) before += r.end - r.start;
  }
  return {inside, before};
}

template <typename Node>
void Cut(std::vector<Node>& nodes, const std::vector<TimeRange>& areas, const std::function<std::wstring(double)>& text) {
  std::vector<Node> kept;
  for (Node n : nodes) {
    const double t = ParseTime(n.timeText);
    const auto [inside, before] = RemovedBefore(areas, t);
    if (inside) continue;
    if (before > 0) n.timeText = text(t - before);
    kept.push_back(n);
  }
  nodes = std::move(kept);
}

}  // namespace

std::wstring COperaXML::TimeText(double t) const { return FormatTime(*scale_, t, true, false); }

void COperaXML::LoadSlidesAndChapters(const CXmlFile& presentation, int loadMode) {
  thumbs_.clear();
  chapters_.clear();
  if (loadMode != 0) return;
  const pugi::xml_node root = presentation.Document().child("presentation");
  for (const pugi::xml_node slide : root.child("slides").children("slide")) {
    ThumbNode t;
    t.id = platform::FromUtf8(slide.attribute("id").value());
    t.title = ChildText(slide, "title");
    t.timeText = ChildText(slide, "time");
    const std::wstring thumb = slide.child("thumb") ? ChildText(slide, "thumb") : ChildText(slide, "slideimage");
    t.picture = PictureOf(thumb, int(Number(t.id, 0)));
    thumbs_.push_back(t);
  }
  for (const pugi::xml_node chapter : root.child("chapters").children("chapter")) {
    chapters_.push_back({platform::FromUtf8(chapter.attribute("id").value()), ChildText(chapter, "title"),
                         ChildText(chapter, "time")});
  }
}

void COperaXML::LoadMarks(const CXmlFile& marks, int loadMode) {
  marks_.clear();
  if (loadMode != 0) return;
  for (const pugi::xml_node mark : marks.Document().child("presentation").child("marks").children("mark")) {
    marks_.push_back({platform::FromUtf8(mark.attribute("id").value()), L"", ChildText(mark, "time")});
  }
}

void COperaXML::ApplyCut(double s, double e) { ApplyCuts({{s, e}}); }

void COperaXML::ApplyCuts(const std::vector<TimeRange>& areas) {
  const auto text = [this](double t) { return TimeText(t); };
  Cut(thumbs_, areas, text);
  Cut(chapters_, areas, text);
  SortThumbs();
  SortChapters();
}

void COperaXML::ApplyCutToMarks(double s, double e) {
  Cut(marks_, {{s, e}}, [this](double t) { return TimeText(t); });
}

void COperaXML::UpsertChapter(const std::wstring& id, const std::wstring& timeText, const std::wstring& title) {
  const double t = ParseTime(timeText);
  const auto it = std::find_if(chapters_.begin(), chapters_.end(), [&](const ChapterNode& c) {
    return c.id == id && TimesEqual(ParseTime(c.timeText), t);
  });
  if (it != chapters_.end()) it->title = title;
  else chapters_.push_back({L"-1", title, timeText});
  SortChapters();
}

void COperaXML::RemoveChapter(const std::wstring& timeText) {
  const double t = ParseTime(timeText);
  const auto it = std::find_if(chapters_.begin(), chapters_.end(),
                               [&](const ChapterNode& c) { return TimesEqual(ParseTime(c.timeText), t); });
  if (it != chapters_.end()) chapters_.erase(it);
  SortChapters();
}

bool COperaXML::RemoveThumbByTimeText(const std::wstring& timeText) {
  const auto it = std::find_if(thumbs_.begin(), thumbs_.end(), [&](const ThumbNode& n) { return n.timeText == timeText; });
  if (it == thumbs_.end()) return false;
  thumbs_.erase(it);
  return true;
}

void COperaXML::SortChapters() { SortAndRenumber(chapters_); }
void COperaXML::SortThumbs() { SortAndRenumber(thumbs_); }

bool COperaXML::HasChapterAtTimeText(const std::wstring& timeText) const {
  return std::any_of(chapters_.begin(), chapters_.end(), [&](const ChapterNode& c) { return c.timeText == timeText; });
}

std::wstring COperaXML::FindChapterIdByTimeText(const std::wstring& timeText) const {
  for (const ChapterNode& c : chapters_) {
    if (c.timeText == timeText) return c.id;
  }
  return {};
}

std::wstring COperaXML::FindThumbIdAtTime(const std::wstring& timeText) const {
  const double t = ParseTime(timeText);
  for (const ThumbNode& n : thumbs_) {
    if (TimesEqual(ParseTime(n.timeText), t)) return n.id;
  }
  return {};
}

}  // namespace clipeditor
