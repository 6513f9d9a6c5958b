// The decks of tests/officefixture/decks and a private office to open them in.
#pragma once

#include <memory>
#include <string>

#include <QSize>
#include <com/sun/star/lang/XComponent.hpp>

#include "office/OfficeProcess.h"

namespace officefixture {

// $TAVIX_SOURCE_DIR/tests/officefixture/decks/<name>.
std::string DeckPath(const std::string& name);

// A headless office on a fresh profile below `folder`; null (and a test failure) when none
// starts within a minute.
std::unique_ptr<office::OfficeProcess> StartOffice(const std::string& folder);

// Opens `path` read-only in `office` (in a window when not `hidden`); null (and a test failure)
// when it cannot.
css::uno::Reference<css::lang::XComponent> LoadDeck(office::OfficeProcess& office,
                                                    const std::string& path, bool hidden = true);

// Stores `document` as `path` with the office filter `filter` ("Impress MS PowerPoint 2007 XML").
bool StoreDeck(const css::uno::Reference<css::lang::XComponent>& document,
               const std::string& path, const char* filter);

// The size a picture file decodes to; invalid when it does not decode.
QSize DecodedSize(const std::string& path);

}  // namespace officefixture
