// The main window's keys: Ctrl+Z, Ctrl+Y, Space and the arrows act on the edit only while no
// edit field has the focus, so typing a title or a time never undoes or plays.
#pragma once

namespace clipeditor {

enum class EditorKey { kNone, kUndo, kRedo, kTogglePlay, kLeft, kRight };

inline constexpr int kVkSpace = 32, kVkLeft = 37, kVkRight = 39, kVkY = 89, kVkZ = 90;

// `vk` a virtual key code.
EditorKey AcceleratorOf(int vk, bool ctrl, bool editHasFocus);

}  // namespace clipeditor
