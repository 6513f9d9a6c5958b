// bench/bare_window W H: a bare Qt window of that size, shown until the process is ended; the
// reference the start-up bench measures the console against.
#include <QApplication>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setFixedSize(argc > 2 ? std::atoi(argv[1]) : 900, argc > 2 ? std::atoi(argv[2]) : 700);
  window.show();
  return app.exec();
}
