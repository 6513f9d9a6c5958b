/*
 * Maps one key press to an editor action; with Ctrl down only Z and Y count, so Ctrl+Space gives
 * kNone and never toggles playback.
 */
#include "Accelerators.h"

namespace clipeditor {

EditorKey AcceleratorOf(int vk, bool ctrl, bool editHasFocus) {
  if (editHasFocus) return EditorKey::kNone;
  if (ctrl) return vk == kVkZ ? EditorKey::kUndo : vk == kVkY ? EditorKey::kRedo : EditorKey::kNone;
  switch (vk) {
    case kVkSpace: return EditorKey::kTogglePlay;
    case kVkLeft: return EditorKey::kLeft;
    case kVkRight: return EditorKey::kRight;
    default: return EditorKey::kNone;
  }
}

}  // namespace clipeditor
