// The office's side of the object model: Impress documents followed from the office's global
// event broadcaster, their shows' begin and end from the document's own events, each slide
// from the show controller's listener, all handed to a SlideShowSink on the office's thread.
#pragma once

#include <memory>

#include <com/sun/star/uno/XComponentContext.hpp>

#include "SlideShowSink.h"

namespace slidehook {

class ImpressShows {
 public:
  ImpressShows(css::uno::Reference<css::uno::XComponentContext> context, SlideShowSink& sink);
  ~ImpressShows();  // stops following; shows under way are ended (slots freed, ends announced)
  ImpressShows(const ImpressShows&) = delete;
  ImpressShows& operator=(const ImpressShows&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace slidehook
