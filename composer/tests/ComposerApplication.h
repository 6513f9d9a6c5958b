// The one application of a composer window test: the kit set up, the layouts' names known and the
// composer's controls registered on `core` (the fake, or libvlc's).
#pragma once

#include <QApplication>

#include "RegisterComposerControls.h"
#include "composer_names.h"
#include "platform/ui/application.h"
#include "platform/ui/named_ids.h"

namespace composer_test {

inline void StartComposerApplication(platform::player::FilmCore& core) {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "composer_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  platform::ui::SetupApplication();
  platform::ui::SetNamedIds(R::kNamedIds);
  RegisterComposerControls(core);
}

}  // namespace composer_test
