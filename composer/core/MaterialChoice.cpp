/*
 * Checks the chosen presentation and video, cheapest test first, and has the course folder made
 * only when both can be used.
 */
#include "MaterialChoice.h"

#include "NewCourseFolder.h"
#include "VideoCodecs.h"

namespace composer {

MaterialVerdict AcceptMaterial(ComposerState& state, const std::wstring& presentation,
                               const std::wstring& video) {
  MaterialVerdict verdict;
  if (presentation.empty()) verdict.presentationText = L"*您未选择PPT";
  if (video.empty()) verdict.videoText = L"*您未选择视频";
  // Tested after both texts are set, so two missing choices are reported together.
  if (presentation.empty() || video.empty()) return verdict;
  if (!CheckVideoCodecs(video, &verdict.videoText)) return verdict;
  verdict.message = CreateCourseFolder(state);
  if (!verdict.message.empty()) return verdict;
  // The state takes the paths only once the folder stands; a failure before this leaves the
  // earlier ones.
  state.videoPath = video;
  state.presentationPath = presentation;
  verdict.accepted = true;
  return verdict;
}

}  // namespace composer
