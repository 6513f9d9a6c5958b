// One page of a presentation as a picture file, drawn by the office itself.
#pragma once

#include <string>

#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace office {

// The media type of a picture file by its extension ("image/jpeg" for ".jpg"); empty when the
// office has no export filter we use for it.
std::string PictureMediaType(const std::string& path);

// Writes `page` at width × height pixels to `path` through the office's GraphicExportFilter
// (created in `context`, the office's). The picture goes to a temporary name in the same folder
// first and is renamed when complete, so a reader never sees half a file. False, with `error`
// set, on a bad size or extension, a UNO exception, or a file that did not come out.
bool ExportPageToPicture(const css::uno::Reference<css::uno::XComponentContext>& context,
                         const css::uno::Reference<css::drawing::XDrawPage>& page,
                         const std::string& path, int width, int height, std::string* error);

}  // namespace office
