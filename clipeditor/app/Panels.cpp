/*
 * Maps course state to visibility flags; chapters force the tabbed layout whatever `tabbed` says.
 */
#include "Panels.h"

namespace clipeditor {

PanelVisibility PanelsFor(bool hasChapters, bool tabbed, int loadMode) {
  tabbed = tabbed || hasChapters;
  return {loadMode == 0, !hasChapters, hasChapters, tabbed, !tabbed, !tabbed, tabbed && !hasChapters};
}

}  // namespace clipeditor
