// CMainDlg ("PPT做课"): the timing window. It plays the video, shows the current and the next
// slide and the strip, and passes marks, strip choices and typed times to TimingModel, which
// decides; the window shows what the model holds and does the model's ways out.
#pragma once

#include <memory>
#include <string>

#include "ComposerState.h"
#include "CourseXml.h"
#include "StartupFlow.h"
#include "TimingModel.h"
#include "platform/ui/host.h"

class CMsgDlg;
class CThumbMcAdapterFix;
class SComposerImageWnd;
class SMyListViewH;
class STimeEditCtrl;
class SVideoPlayer;
namespace platform::ui {
class Slider;
}

class CMainDlg : public platform::ui::HostWindow,
                 public composer::TimingEditor,
                 private composer::TimingHost {
 public:
  static constexpr int kPlayTimer = 2;
  static constexpr int kSaveTimer = 3;
  static constexpr int kPlayTickMs = 500;
  static constexpr int kSaveEveryMs = 120000;
  static constexpr int kStepSeconds = 5;

  CMainDlg(composer::ComposerState& state, composer::CCourseXml& courseXml);
  ~CMainDlg() override;

  // Builds the window, hidden, and takes the title "PPT做课" for the console's 0x1410, which
  // ends the program at once, inside a dialog too. False when the layout does not load.
  bool CreateHidden();

  void StartTiming() override;
  void QuitCancelled() override;
  void CheckMarkOrder() override;

  const composer::TimingModel& Model() const { return model_; }
  void Play();
  void Pause();
  void TogglePlay();
  void Mark();
  void Finish();

 protected:
  void OnInit() override;
  void OnTimer(int id) override;
  void OnClose() override;
  void OnKeyEnter() override { Mark(); }

 private:
  class SpaceFilter;

  bool AskFinishIncomplete() override;
  bool AskCloseUnsaved() override;
  void TellSaveFailed() override;
  std::int64_t VideoDurationSeconds() override;
  void CloseMedia() override;
  void HandBack() override;
  void ShowConsole() override;
  void Quit() override;

  void OpenVideo();
  void FillStrip();
  void ShowModel();
  void ShowPreview();
  void ShowPosition(std::int64_t seconds);
  // Back to the start when the video is (almost) at its end.
  void RewindAtEnd();
  void Tick();
  void SeekFromSlider(int seconds);
  void Step(int seconds);
  void ChooseSpeed();
  void StripSelected(int selected, int previous);
  void CommitTimeEdit();
  // A press outside the visible editor commits it first; the press then goes on.
  void CommitOnPressOutsideEditor(const QPoint& point);
  void AutoSave();
  std::wstring Picture(const wchar_t* fileName) const;
  void ShowSlidePicture(SComposerImageWnd* target, const std::wstring& path, bool stretch);

  composer::ComposerState& state_;
  composer::TimingModel model_;
  SVideoPlayer* player_ = nullptr;
  platform::ui::Slider* slider_ = nullptr;
  platform::ui::Element* currentTime_ = nullptr;
  platform::ui::Element* totalTime_ = nullptr;
  platform::ui::Element* playButton_ = nullptr;
  platform::ui::Element* pauseButton_ = nullptr;
  SMyListViewH* strip_ = nullptr;
  std::shared_ptr<CThumbMcAdapterFix> adapter_;
  SComposerImageWnd* currentPicture_ = nullptr;
  SComposerImageWnd* nextPicture_ = nullptr;
  platform::ui::Element* pageCounter_ = nullptr;
  STimeEditCtrl* timeEditor_ = nullptr;
  std::unique_ptr<CMsgDlg> tooEarlyBox_;
  std::unique_ptr<SpaceFilter> spaceFilter_;
  bool initialised_ = false;
};
