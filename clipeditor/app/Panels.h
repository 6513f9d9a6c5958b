// Which parts of the main window's left panel show: the tabbed layout (chapters and
// thumbnails) or the single thumbnail list, and none of it for a single recording.
#pragma once

namespace clipeditor {

struct PanelVisibility {
  bool leftWindow, guide, chapterList, tabs, singleThumbList, addChapter, closeChapter;
  bool operator==(const PanelVisibility&) const = default;
};

// `tabbed`: the course has chapters, or addChapterBtn opened the tabs for a first one.
// chapterCloseBtn only takes back that opening: with chapters the tabs stay.
PanelVisibility PanelsFor(bool hasChapters, bool tabbed, int loadMode);

}  // namespace clipeditor
