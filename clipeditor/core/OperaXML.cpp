/*
 * Loads slides, chapters and marks from XML into lists, edits them for cuts and chapter commands,
 * and writes them back. Cuts run a list through Cut, which drops entries inside an area and shifts
 * later ones by what RemovedBefore sums up; slides and chapters are then sorted and renumbered,
 * marks are not. A slide's id thus changes while its picture number still names the file on disk,
 * until RenumberThumbnails renames the files. SavePresentation names pictures by id, so both calls
 * are needed for the document and the folder to agree.
 */
#include "OperaXML.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include <glog/logging.h>

#include "TimeText.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace clipeditor {

namespace {

// Widens both edges of a cut area, so an entry exactly on an edge counts as inside despite
// rounding.
constexpr double kSlack = 0.00001;

// The first child's value, text or CDATA.
std::wstring ChildText(pugi::xml_node parent, const char* name) {
  const pugi::xml_node child = parent.child(name);
  return child ? platform::FromUtf8(child.first_child().value()) : std::wstring();
}

long long Number(const std::wstring& text, long long otherwise) {
  // Nine digits at most keep the result within int, to which callers convert it; a sign is no
  // digit, so "-1" gives the fallback.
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
  // The strict length test demands at least one character between prefix and suffix.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return otherwise;
  }
  return int(Number(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), otherwise));
}

template <typename Node>
void SortAndRenumber(std::vector<Node>& nodes) {
  // Entries at times 5, 2 and 5 with ids "3", "7" and "-1" come out as "7", "-1", "3" and are
  // renumbered 1, 2, 3: at equal times the id decides, and "-1" counts as 0.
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
    // Lengths are added one by one, so the areas must not overlap. With {2, 4} and {10, 15}, an
    // entry at 20 gets 2 + 5 = 7 and moves to 13.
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
    // An entry with nothing removed before it keeps its text as it was written.
    if (before > 0) n.timeText = text(t - before);
    kept.push_back(n);
  }
  nodes = std::move(kept);
}

}  // namespace

std::wstring COperaXML::TimeText(double t) const { return FormatTime(*scale_, t, true, false); }

void COperaXML::LoadSlidesAndChapters(const CXmlFile& presentation, int loadMode) {
  // Cleared before the mode test, so that a reload in another mode leaves no old entries.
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
    // Without a usable file name the id's number stands in, and 0 when the id is no number either.
    t.picture = PictureOf(thumb, int(Number(t.id, 0)));
    thumbs_.push_back(t);
  }
  for (const pugi::xml_node chapter : root.child("chapters").children("chapter")) {
    chapters_.push_back({platform::FromUtf8(chapter.attribute("id").value()), ChildText(chapter, "title"),
                         ChildText(chapter, "time")});
  }
}

void COperaXML::LoadMarks(const CXmlFile& marks) {
  marks_.clear();
  // pugixml gives empty nodes for missing elements, so a document without them leaves the list
  // empty.
  for (const pugi::xml_node mark : marks.Document().child("presentation").child("marks").children("mark")) {
    marks_.push_back({platform::FromUtf8(mark.attribute("id").value()), L"", ChildText(mark, "time")});
  }
}

void COperaXML::ApplyCut(double s, double e) { ApplyCuts({{s, e}}); }

void COperaXML::ApplyCuts(const std::vector<TimeRange>& areas) {
  const auto text = [this](double t) { return TimeText(t); };
  Cut(thumbs_, areas, text);
  Cut(chapters_, areas, text);
  // Dropped entries leave gaps in the ids; sorting closes them.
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
  // A new chapter does not take the given id: it enters as "-1", and SortChapters then gives it
  // its real one.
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
  // Compares the text itself and leaves the ids alone, so a gap stays until SortThumbs.
  const auto it = std::find_if(thumbs_.begin(), thumbs_.end(), [&](const ThumbNode& n) { return n.timeText == timeText; });
  if (it == thumbs_.end()) return false;
  thumbs_.erase(it);
  return true;
}

void COperaXML::SortChapters() { SortAndRenumber(chapters_); }
void COperaXML::SortThumbs() { SortAndRenumber(thumbs_); }

bool COperaXML::HasChapterAtTimeText(const std::wstring& timeText) const {
  // Exact text: the same moment in another form does not match, unlike in FindThumbIdAtTime.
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

namespace {

std::string U8(const std::wstring& text) { return platform::ToUtf8(text); }

// An existing element is emptied, not replaced, so it keeps its place and attributes in the
// document.
pugi::xml_node FreshChild(pugi::xml_node parent, const char* name) {
  pugi::xml_node node = parent.child(name);
  if (!node) return parent.append_child(name);
  while (node.first_child()) node.remove_child(node.first_child());
  return node;
}

void AddText(pugi::xml_node parent, const char* name, const std::wstring& text) {
  parent.append_child(name).append_child(pugi::node_pcdata).set_value(U8(text).c_str());
}

void AddCData(pugi::xml_node parent, const char* name, const std::wstring& text) {
  parent.append_child(name).append_child(pugi::node_cdata).set_value(U8(text).c_str());
}

// An entry right at the end stays: with 60 s, 60.00 is written and 60.04 is not.
bool NotLater(const std::wstring& timeText, double duration) { return ParseTime(timeText) <= duration + 0.0001; }

}  // namespace

bool COperaXML::SavePresentation(CXmlFile& document, int loadMode, double duration, const std::wstring& courseName,
                                 bool flashLayout) const {
  pugi::xml_node root = document.Document().child("presentation");
  if (!root) return false;
  pugi::xml_node properties = root.child("properties") ? root.child("properties") : root.append_child("properties");
  pugi::xml_node total = FreshChild(properties, "totaltime");
  total.append_child(pugi::node_pcdata).set_value(U8(FormatTime(*scale_, duration, false, true)).c_str());
  if (loadMode == 0) {
    pugi::xml_node slides = FreshChild(root, "slides");
    // Entries after the end are skipped in the file only; the list still has them.
    for (const ThumbNode& t : thumbs_) {
      if (!NotLater(t.timeText, duration)) continue;
      pugi::xml_node slide = slides.append_child("slide");
      slide.append_attribute("id") = U8(t.id).c_str();
      AddText(slide, "hidden", L"false");
      if (flashLayout) AddText(slide, "slideimage", L"Images/slide_" + t.id + L".jpg");
      else AddText(slide, "thumb", L"thumb/slide_" + t.id + L".jpg");
      AddCData(slide, "title", t.title);
      AddText(slide, "time", t.timeText);
    }
    pugi::xml_node chapters = FreshChild(root, "chapters");
    int index = 0;
    for (const ChapterNode& c : chapters_) {
      if (!NotLater(c.timeText, duration)) continue;
      pugi::xml_node chapter = chapters.append_child("chapter");
      chapter.append_attribute("id") = U8(c.id).c_str();
      AddText(chapter, "hidden", L"false");
      AddText(chapter, "time", c.timeText);
      // Counts the chapters written, from 0, whatever their ids: the first two get "_1_0" and
      // "_1_1", and a skipped one uses up no number.
      AddCData(chapter, "scormid", courseName + L"_1_" + std::to_wstring(index++));
      AddText(chapter, "title", c.title);
    }
  }
  return document.Save();
}

bool COperaXML::SaveMarks(CXmlFile& document, double duration) const {
  pugi::xml_node root = document.Document().child("presentation");
  // A course without a marks file keeps none when there is nothing to write.
  if (!root && marks_.empty()) return true;
  if (!root) root = document.Document().append_child("presentation");
  // With a root present, an empty list is written too, so that deleted marks leave the file.
  pugi::xml_node marks = FreshChild(root, "marks");
  for (const MarkNode& m : marks_) {
    if (!NotLater(m.timeText, duration)) continue;
    pugi::xml_node mark = marks.append_child("mark");
    mark.append_attribute("id") = U8(m.id).c_str();
    AddText(mark, "time", m.timeText);
  }
  return document.Save();
}

bool COperaXML::RenumberThumbnails(const std::string& thumbFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  bool ok = true;
  std::vector<ThumbNode*> moved;
  // First pass, all files aside: if pictures 1 and 2 swap numbers, a direct rename of 1 to 2 would
  // destroy the other. A picture that is missing is passed over without failing.
  for (ThumbNode& t : thumbs_) {
    const std::string from = thumbFolder + "slide_" + std::to_string(t.picture) + ".jpg";
    if (!fs::is_regular_file(from, ec)) continue;
    fs::rename(from, from + ".renumber", ec);
    if (ec) {
      LOG(ERROR) << "cannot move " << from << " aside: " << ec.message();
      ok = false;
      continue;
    }
    // Pointers into thumbs_ stay valid, as the list is not resized here.
    moved.push_back(&t);
  }
  for (ThumbNode* t : moved) {
    const std::string from = thumbFolder + "slide_" + std::to_string(t->picture) + ".jpg.renumber";
    fs::rename(from, thumbFolder + "slide_" + U8(t->id) + ".jpg", ec);
    if (ec) {
      LOG(ERROR) << "cannot rename " << from << ": " << ec.message();
      ok = false;
      continue;
    }
    // Set only once the file has its new name; until then the old number is needed to build the
    // temporary one, and afterwards a repeated call finds the file.
    t->picture = int(Number(t->id, t->picture));
  }
  return ok;
}

}  // namespace clipeditor
