/*
 * Turns one draw page into a picture file by driving the office's graphic export filter through
 * UNO. The target's extension picks the media type, and the checks on type, size and references
 * all come before the office is called. The filter writes to a temporary name beside the target,
 * which is renamed over it only once the file exists, so a failed export leaves an earlier picture
 * at that path as it was.
 */
#include "office/PageExport.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <cctype>
#include <cstdio>

#include <com/sun/star/document/XExporter.hpp>
#include <com/sun/star/document/XFilter.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>

#include "office/OfficeProcess.h"
#include "office/UnoValues.h"
#include "platform/file_status.h"

using namespace css;
using rtl::OUString;

namespace office {
namespace {

// A name beside the target that no other export of ours uses at the same time.
std::string TemporaryName(const std::string& path) {
  // The counter separates calls within this process, the random number separates processes. The
  // suffix goes after the whole path, so the file stays in the target's folder and the later
  // rename does not cross file systems.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return path + ".part-" + std::to_string(random()) + "-" + std::to_string(++counter);
}

}  // namespace

// Empty means no supported type. A dot before the last slash belongs to a folder: "/a.b/c" has its
// dot at 2 and slash at 4, so it has no extension, while "x.JPG" gives image/jpeg.
std::string PictureMediaType(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char for
  // non-ASCII bytes.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "png") return "image/png";
  if (extension == "gif") return "image/gif";
  if (extension == "bmp") return "image/bmp";
  if (extension == "tif" || extension == "tiff") return "image/tiff";
  if (extension == "svg") return "image/svg+xml";
  return {};
}

bool ExportPageToPicture(const uno::Reference<uno::XComponentContext>& context,
                         const uno::Reference<drawing::XDrawPage>& page, const std::string& path,
                         int width, int height, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  const std::string mediaType = PictureMediaType(path);
  if (mediaType.empty()) {
    *error = "no picture type for \"" + path + "\"";
    return false;
  }
  if (width <= 0 || height <= 0) {
    *error = "no picture of " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  if (!context.is() || !page.is()) {
    *error = "no page to export";
    return false;
  }
  const std::string temporary = TemporaryName(path);
  try {
    uno::Reference<uno::XInterface> filter =
        context->getServiceManager()->createInstanceWithContext(
            "com.sun.star.drawing.GraphicExportFilter", context);
    uno::Reference<document::XExporter> exporter(filter, uno::UNO_QUERY_THROW);
    // The filter must know its source before filter() runs.
    exporter->setSourceDocument(uno::Reference<lang::XComponent>(page, uno::UNO_QUERY_THROW));
    const uno::Sequence<beans::PropertyValue> filterData =
        Properties({{"PixelWidth", uno::Any(sal_Int32(width))},
                    {"PixelHeight", uno::Any(sal_Int32(height))}});
    // The temporary name ends in ".part-...", so the type is passed explicitly, taken from the
    // real path.
    uno::Reference<document::XFilter>(filter, uno::UNO_QUERY_THROW)
        ->filter(Properties({{"URL", uno::Any(ToOu(FileUrlOfPath(temporary)))},
                             {"MediaType", uno::Any(ToOu(mediaType))},
                             {"FilterData", uno::Any(filterData)}}));
  } catch (const uno::Exception& e) {
    std::remove(temporary.c_str());
    *error = "the office could not export \"" + path + "\": " +
             FromOu(e.Message);
    return false;
  }
  // The result of filter() is not used; without an exception, the file's presence decides.
  if (!platform::IsFile(temporary)) {
    *error = "the office wrote no picture for \"" + path + "\"";
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    *error = "the picture \"" + path + "\" cannot be put in place";
    return false;
  }
  return true;
}

}  // namespace office
