// Runs render-layouts into a temporary folder and checks one non-blank picture per layout.
#include "platform/ui/resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::ui::Resources;

TEST(RenderLayouts, OnePictureForEveryLayoutOfEveryProgram) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  QProcess process;
  process.start(QString(RENDER_LAYOUTS_PATH), {out.path()});
  // The exit code means something only once the process has ended, so the wait comes first and a
  // run longer than two minutes fails.
  ASSERT_TRUE(process.waitForFinished(120000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

  int layouts = 0;
  for (const QString& root : Resources::CompiledInRoots()) {
    ASSERT_TRUE(Resources::Instance().Load(root));
    for (const std::wstring& name : Resources::Instance().Names(L"LAYOUT")) {
      ++layouts;
      // The expected name is the root without its first two characters, a hyphen, and whatever
      // follows the first colon of the resource name.
      QString file = out.path() + "/" + root.mid(2) + "-" +
                     QString::fromStdWString(name).section(':', 1) + ".png";
      QImage image(file);
      ASSERT_FALSE(image.isNull()) << file.toStdString();
      QSet<QRgb> colours;
      // Samples every third pixel of every third row and stops at the third distinct colour; one
      // or two colours count as blank.
      for (int y = 0; y < image.height() && colours.size() < 3; y += 3)
        for (int x = 0; x < image.width() && colours.size() < 3; x += 3)
          colours.insert(image.pixel(x, y));
      EXPECT_GE(colours.size(), 3) << "blank picture " << file.toStdString();
    }
  }
  // Without a lower bound the loops would pass when no layouts were found.
  EXPECT_GE(layouts, 8);
}
