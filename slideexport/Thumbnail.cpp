/*
 * Scales an exported picture with Qt to exactly the given width and height; a false result tells
 * ExportSlides to have the office draw the thumbnail.
 */
#include "Thumbnail.h"

#include <QFile>
#include <QImage>
#include <QString>

namespace slideraster {

bool ScaleThumbnail(const std::string& picture, const std::string& thumbnail, int width, int height) {
  QImage image;
  if (width <= 0 || height <= 0 || !image.load(QString::fromStdString(picture))) return false;
  const QString path = QString::fromStdString(thumbnail);
  if (image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(path)) return true;
  // A failed save may leave a partial file behind.
  QFile::remove(path);
  return false;
}

}  // namespace slideraster
