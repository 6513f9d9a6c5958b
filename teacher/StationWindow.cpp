/*
 * Shows the station's state line, a capped list of notes and two buttons in a plain Qt window. The
 * owner pushes text in through SetState and AddNote. Nothing is decided here: the buttons only run
 * the callbacks given to the constructor, and closing the window takes the same path as the exit
 * button.
 */
#include "StationWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include "TutorStationDlg.h"

namespace tutorstation {

StationWindow::StationWindow(std::function<void()> onAbout, std::function<void()> onExit)
    : onExit_(std::move(onExit)), state_(new QLabel(this)), notes_(new QListWidget(this)) {
  setWindowTitle(QString::fromUtf8(kTrayTip));
  // Fixed, so the buttons stay where the desktop's users (and the tests) find them.
  setFixedSize(420, 260);
  QFont bold = state_->font();
  bold.setBold(true);
  state_->setFont(bold);
  notes_->setSelectionMode(QAbstractItemView::NoSelection);
  notes_->setFocusPolicy(Qt::NoFocus);

  auto* about = new QPushButton(QString::fromUtf8("关于"), this);
  auto* exit = new QPushButton(QString::fromUtf8("退出"), this);
  connect(about, &QPushButton::clicked, this, [onAbout = std::move(onAbout)] { onAbout(); });
  connect(exit, &QPushButton::clicked, this, [this] { onExit_(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(about);
  buttons->addWidget(exit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(state_);
  layout->addWidget(notes_);
  layout->addLayout(buttons);
}

void StationWindow::SetState(const QString& line) { state_->setText(line); }

// Notes join at the bottom and leave from the top, so with 200 kept, the 201st removes row 0.
// takeItem gives up the list's ownership, hence the delete.
void StationWindow::AddNote(const QString& note) {
  notes_->addItem(QTime::currentTime().toString("HH:mm:ss") + "  " + note);
  while (notes_->count() > kMaxNotes) delete notes_->takeItem(0);  // a console may connect all day
  notes_->scrollToBottom();
}

QString StationWindow::state() const { return state_->text(); }

QStringList StationWindow::notes() const {
  QStringList texts;
  for (int i = 0; i < notes_->count(); ++i) texts << notes_->item(i)->text();
  return texts;
}

// An accepted close would hide the window before the user had answered.
void StationWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // the exit decides, after its question
  onExit_();
}

}  // namespace tutorstation
