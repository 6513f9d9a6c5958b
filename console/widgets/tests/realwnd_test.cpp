// Under the test X server: a realwnd of class "static" gets a native X11 window that SDL2
// draws into; the SDL window goes before the native window does.
#include "register_controls.h"

#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/ui/realwnd.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <SDL.h>
#include <gtest/gtest.h>

// After gtest and Qt: Xlib's macros (None, Bool, Status) would clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

using namespace platform::ui;

namespace {

// A failed ASSERT leaves only this helper, not the test that called it. The QFile closes when it
// goes out of scope, so the text is on disk on return.
void Write(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// Reads the pixel from the X server over a connection of its own, so it sees what was really
// drawn. A failure returns 0, the same as black, which the caller's loop takes as not yet red. The
// mask keeps the 24 colour bits.
unsigned long PixelAt(unsigned long window, int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
  if (image) XDestroyImage(image);
  XCloseDisplay(display);
  return pixel & 0xFFFFFF;
}

}  // namespace

TEST(RealWnd, Sdl2DrawsIntoTheNativeWindow) {
  ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs the test X server";
  int argc = 1;
  char name[] = "realwnd_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  SetupApplication();
  SetRealWndHandler(std::make_shared<CSouiRealWndHandler>());

  QTemporaryDir dir;
  Write(dir.filePath("uires.xml"),
        R"(<resource><UIDEF><file name="XML_INIT" path="init.xml"/></UIDEF>
    <LAYOUT><file name="XML_PREVIEW" path="preview.xml"/></LAYOUT></resource>)");
  Write(dir.filePath("init.xml"), "<uidef/>");
  Write(dir.filePath("preview.xml"), R"(<SOUI width="320" height="240"><root colorBkgnd="#202020">
    <realwnd name="camera_wnd" wndclass="static" pos="10,10,-10,-10"/>
    <realwnd name="other_wnd" wndclass="D3D" pos="0,0" size="5,5"/></root></SOUI>)");
  ASSERT_TRUE(LoadProgramResources(dir.path()));

  auto host = std::make_unique<HostWindow>(L"LAYOUT:XML_PREVIEW");
  ASSERT_TRUE(host->Create());
  host->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  auto* preview = host->FindChildByName2<RealWnd>("camera_wnd");
  ASSERT_NE(preview, nullptr);
  // Class "D3D" gets no native window, and its id stays 0.
  EXPECT_EQ(host->FindChildByName2<RealWnd>("other_wnd")->NativeId(), 0u);
  const unsigned long xid = preview->NativeId();
  ASSERT_NE(xid, 0u);
  // The position leaves 10 pixels on each side: 320 - 20 = 300 and 240 - 20 = 220.
  EXPECT_EQ(preview->NativeWindow()->size(), QSize(300, 220));

  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // Wraps the existing X window instead of making one, so the SDL window depends on a window that
  // the realwnd owns.
  SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<void*>(xid));
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  // The second flag copies the first at the moment the native window is destroyed, so it stays
  // false if that happens before SDL has let go.
  bool sdlGone = false, sdlGoneFirst = false;
  preview->SetBeforeDestroy([&] {
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    sdlGone = true;
  });
  QObject::connect(preview->NativeWindow(), &QObject::destroyed, [&] { sdlGoneFirst = sdlGone; });

  unsigned long pixel = 0;
  // Up to 5 s: a loaded or sanitizer build draws slowly; the loop ends at the first red pixel.
  for (int attempt = 0; attempt < 250 && pixel != 0xFF0000; ++attempt) {
    // Drawn again on each attempt, since a single frame could be lost before the window is ready.
    // The pixel read is the middle of the 300x220 window.
    SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    QTest::qWait(20);
    pixel = PixelAt(xid, 150, 110);
  }
  EXPECT_EQ(pixel, 0xFF0000u);

  // Destroying the host runs the callback, which uses locals of this test and needs SDL still
  // initialised; SDL_Quit therefore comes last.
  host.reset();
  EXPECT_TRUE(sdlGone);
  EXPECT_TRUE(sdlGoneFirst);
  SDL_Quit();
}
