// A presentation program that plays slide shows from a script: decks with their slides' titles,
// windows in or out of full screen, and slides whose exports are small text files naming the
// size asked for.
#pragma once

#include <fstream>
#include <map>
#include <vector>

#include "SlideShowModel.h"

namespace slidehook {

struct ScriptedDeck {
  std::string path;  // empty: never saved
  std::string name;
  PageSize size;
  std::vector<std::string> titles;  // slide n's title at n - 1
};

class ScriptedPresentation : public ShowPresentation {
 public:
  explicit ScriptedPresentation(ScriptedDeck deck) : deck_(std::move(deck)) {}
  std::string FullName() override { return deck_.path.empty() ? deck_.name : deck_.path + "/" + deck_.name; }
  std::string Path() override { return deck_.path; }
  std::string Name() override { return deck_.name; }
  PageSize SlideSize() override { return deck_.size; }
  const ScriptedDeck& deck() const { return deck_; }

 private:
  ScriptedDeck deck_;
};

class ScriptedSlide : public ShowSlide {
 public:
  ScriptedSlide(int index, std::string title, std::map<std::string, int>& exports)
      : index_(index), title_(std::move(title)), exports_(exports) {}
  int Index() override { return index_; }
  std::string Title() override { return title_; }
  bool Export(const std::string& path, int width, int height) override {
    ++exports_[path];
    return static_cast<bool>(std::ofstream(path) << width << "x" << height);
  }

 private:
  int index_;
  std::string title_;
  std::map<std::string, int>& exports_;
};

class ScriptedWindow : public ShowWindow {
 public:
  ScriptedWindow(std::shared_ptr<ScriptedPresentation> presentation, bool fullScreen,
                 std::int32_t id, std::map<std::string, int>& exports)
      : presentation_(std::move(presentation)), fullScreen_(fullScreen), id_(id), exports_(exports) {}
  std::shared_ptr<ShowPresentation> Presentation() override { return presentation_; }
  bool IsFullScreen() override { return fullScreen_; }
  std::int32_t WindowId() override { return id_; }
  std::shared_ptr<ShowSlide> CurrentSlide() override {
    if (slide_ < 1) return nullptr;
    return std::make_shared<ScriptedSlide>(slide_, presentation_->deck().titles.at(slide_ - 1),
                                           exports_);
  }
  void Show(int slide) { slide_ = slide; }

 private:
  std::shared_ptr<ScriptedPresentation> presentation_;
  bool fullScreen_;
  std::int32_t id_;
  std::map<std::string, int>& exports_;
  int slide_ = 0;
};

}  // namespace slidehook
