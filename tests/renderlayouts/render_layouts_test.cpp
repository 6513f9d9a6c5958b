// Runs render-layouts into a temporary folder and checks one non-blank picture per layout.
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray RunRenderLayouts(const QStringList& args) {
  QProcess process;
  process.start(QString(RENDER_LAYOUTS_PATH), args);
  // These checks do not stop the helper: after a timeout or a bad exit code it still returns the
  // output read so far.
  EXPECT_TRUE(process.waitForFinished(120000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return process.readAllStandardOutput();
}
}  // namespace

TEST(RenderLayouts, OnePictureForEveryLayoutOfEveryProgram) {
  // QCoreApplication keeps a reference to argc, so the variable has to outlive app.
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  // The expected names come from the program's own list, so a new layout is covered without a
  // change here.
  const QStringList expected =
      QString::fromUtf8(RunRenderLayouts({"--list"})).split('\n', Qt::SkipEmptyParts);
  EXPECT_GE(expected.size(), 8);
  EXPECT_TRUE(expected.contains("StudioConsole-XML_MSGDLG.png"));
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  RunRenderLayouts({out.path()});
  for (const QString& name : expected) {
    QImage image(out.filePath(name));
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    QSet<QRgb> colours;
    // Samples every third pixel both ways and stops at the third different colour; one or two
    // colours count as blank.
    for (int y = 0; y < image.height() && colours.size() < 3; y += 3)
      for (int x = 0; x < image.width() && colours.size() < 3; x += 3)
        colours.insert(image.pixel(x, y));
    EXPECT_GE(colours.size(), 3) << "blank picture " << name.toStdString();
  }
}
