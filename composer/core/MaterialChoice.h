// The choice of a new course's presentation and video: what the "导入" button accepts, and the
// file dialogs' filters.
#pragma once

#include <string>

#include "ComposerState.h"

namespace composer {

// Qt file-dialog filters: the name the chooser shows, then the patterns, in both cases
// ("*.odp" for the office suite's own decks).
inline constexpr char kPresentationFilter[] =
    "PowerPoint Files(*.ppt;.pptx) (*.ppt *.pptx *.odp *.PPT *.PPTX *.ODP)";
inline constexpr char kVideoFilter[] = "Media Files(*.mp4;.MP4) (*.mp4 *.MP4)";

struct MaterialVerdict {
  bool accepted = false;
  std::wstring presentationText;  // the red texts under the two edits
  std::wstring videoText;
  std::wstring message;  // a message box to show (the course folder could not be made)
};

// Both paths present, the video's codecs fit, and the course folder made from the templates:
// the state takes both paths. Otherwise the verdict says what to show.
MaterialVerdict AcceptMaterial(ComposerState& state, const std::wstring& presentation,
                               const std::wstring& video);

}  // namespace composer
