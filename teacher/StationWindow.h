// The station's own small window, for desktops without a notification area: the state, the
// balloons' texts as they come, and "关于" and "退出". Closing it is "退出", since nothing else
// would reach the program then.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;

namespace tutorstation {

class StationWindow : public QWidget {
 public:
  static constexpr int kMaxNotes = 200;  // the newest are kept

  StationWindow(std::function<void()> onAbout, std::function<void()> onExit);

  void SetState(const QString& line);
  void AddNote(const QString& note);
  QString state() const;
  QStringList notes() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void()> onExit_;
  QLabel* state_;
  QListWidget* notes_;
};

}  // namespace tutorstation
