/*
 * Starts an office process, opens decks in it over UNO and stores them in other formats.
 * StartOffice comes first, as LoadDeck needs its desktop; the document LoadDeck returns is what
 * StoreDeck takes. Failures are recorded as test failures and also returned as null or false, so
 * the calling test goes on and must check the result.
 */
#include "OfficeFixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <cstdlib>

#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>

#include "office/UnoValues.h"

using namespace css;
using rtl::OUString;

namespace officefixture {
std::string DeckPath(const std::string& name) {
  const char* source = std::getenv("TAVIX_SOURCE_DIR");
  // Without the variable the path is relative to the working directory.
  return std::string(source ? source : ".") + "/tests/officefixture/decks/" + name;
}

std::unique_ptr<office::OfficeProcess> StartOffice(const std::string& folder) {
  office::OfficeOptions options;
  options.profileFolder = folder + "/office-profile";
  office::StartError error;
  std::unique_ptr<office::OfficeProcess> started = office::OfficeProcess::Start(options, &error);
  EXPECT_TRUE(started) << error.text;
  return started;
}

uno::Reference<lang::XComponent> LoadDeck(office::OfficeProcess& office, const std::string& path,
                                          bool hidden) {
  try {
    // UNO_QUERY_THROW turns a missing interface into an exception, so it ends in the same catch as
    // a failed load.
    uno::Reference<frame::XComponentLoader> loader(office.desktop(), uno::UNO_QUERY_THROW);
    return loader->loadComponentFromURL(
        office::ToOu(office::FileUrlOfPath(path)), "_blank", 0,
        office::Properties({{"Hidden", uno::Any(hidden)}, {"ReadOnly", uno::Any(true)}}));
  } catch (const uno::Exception& e) {
    ADD_FAILURE() << "cannot open " << path << ": " << e.Message;
    return {};
  }
}

bool StoreDeck(const uno::Reference<lang::XComponent>& document, const std::string& path,
               const char* filter) {
  try {
    uno::Reference<frame::XStorable> storable(document, uno::UNO_QUERY_THROW);
    // storeToURL writes a copy and leaves the document's own location unchanged, so one document
    // can be stored several times.
    storable->storeToURL(
        office::ToOu(office::FileUrlOfPath(path)),
        office::Properties({{"FilterName", uno::Any(OUString::createFromAscii(filter))}}));
    return true;
  } catch (const uno::Exception& e) {
    ADD_FAILURE() << "cannot store " << path << ": " << e.Message;
    return false;
  }
}

QSize DecodedSize(const std::string& path) {
  QImage image(QString::fromStdString(path));
  // A null image's size would be 0x0, which QSize counts as valid; a default QSize is -1x-1 and
  // therefore invalid.
  return image.isNull() ? QSize() : image.size();
}

}  // namespace officefixture
