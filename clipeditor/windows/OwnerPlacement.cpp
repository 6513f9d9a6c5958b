/*
 * Subtracts the window's own centre from the owner's frame centre, so size it first.
 */
#include "OwnerPlacement.h"

void CenterOnOwner(platform::ui::HostWindow& window) {
  if (QWidget* owner = window.parentWidget())
    window.move(owner->window()->frameGeometry().center() - window.rect().center());
  else
    window.CenterOnPrimaryScreen();
}
