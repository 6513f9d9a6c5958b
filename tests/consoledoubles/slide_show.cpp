// slide-show THUMBNAIL TITLE [SECONDS]: stands in for a full-screen slide show and the
// presentation add-in's slide-link entry. It shows a full-screen window on top of the others
// (it bypasses the window manager, as a show does), writes its X11 id and
// "THUMBNAIL｜｜TITLE" into a slot of the block, prints the id once both are done and ends
// after SECONDS (default 60), or at Esc as a show does, clearing its slot; exit 0 either way.
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "slidelink/SlideShareMemory.h"

namespace {

// Esc ends the show.
class ShowWindow : public QWidget {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) QApplication::quit();
    else QWidget::keyPressEvent(event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: slide-show THUMBNAIL TITLE [SECONDS]\n");
    return 64;
  }
  QApplication app(argc, argv);
  const std::string text = std::string(argv[1]) + slidelink::kSeparator + argv[2];
  const int seconds = argc == 4 ? std::atoi(argv[3]) : 60;
  slidelink::CSlideShareMemory link;
  if (!link.Open()) {
    std::fprintf(stderr, "slide-show: no slide link\n");
    return 1;
  }
  ShowWindow show;
  show.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                      Qt::WindowStaysOnTopHint);
  show.setStyleSheet("background: #203040");
  show.setGeometry(QGuiApplication::primaryScreen()->geometry());
  show.show();
  show.raise();
  QTimer::singleShot(300, [&] {  // mapped by then
    const std::string name = "slide-show";
    link.AssignSlot(name);
    link.WriteSlot(name, static_cast<std::int32_t>(show.winId()), text.data(), text.size());
    std::printf("%llu\n", static_cast<unsigned long long>(show.winId()));
    std::fflush(stdout);
  });
  QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
  const int code = app.exec();
  link.ReleaseSlot("slide-show");
  return code;
}
