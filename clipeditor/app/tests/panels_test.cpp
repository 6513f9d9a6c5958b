/*
 * Checks by table what the editor shows and which keys it obeys. One table pairs chapter, tab and
 * load-mode inputs with the panels expected for them, the other pairs a key, the Ctrl state and
 * the edit focus with an action. Each loop prints its row's inputs on a mismatch, which tells a
 * failing row from its neighbours.
 */
#include <gtest/gtest.h>

#include "Accelerators.h"
#include "Panels.h"

namespace clipeditor {
namespace {

TEST(Panels, ChapterAndSingleLayoutsAndASingleRecording) {
  const struct {
    bool hasChapters, tabbed;
    int loadMode;
    PanelVisibility shown;
  } cases[] = {
      // left, guide, chapter list, tabs, single list, add, close
      {true, false, 0, {true, false, true, true, false, false, false}},
      {false, false, 0, {true, true, false, false, true, true, false}},
      {false, true, 0, {true, true, false, true, false, false, true}},  // opened for a first chapter
      {true, true, 0, {true, false, true, true, false, false, false}},
      {false, false, 1, {false, true, false, false, true, true, false}},
      {false, false, 2, {false, true, false, false, true, true, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PanelsFor(c.hasChapters, c.tabbed, c.loadMode), c.shown) << c.hasChapters << c.tabbed << c.loadMode;
}

// The modifier works both ways: Z acts with Ctrl and not alone, Space acts alone and not with
// Ctrl. The last three rows repeat working combinations with an edit focused and expect kNone.
TEST(Accelerators, ActOnlyWithoutAnEditFocused) {
  const struct {
    int vk;
    bool ctrl, edit;
    EditorKey key;
  } cases[] = {
      {kVkZ, true, false, EditorKey::kUndo},   {kVkY, true, false, EditorKey::kRedo},
      {kVkSpace, false, false, EditorKey::kTogglePlay}, {kVkLeft, false, false, EditorKey::kLeft},
      {kVkRight, false, false, EditorKey::kRight},      {kVkZ, false, false, EditorKey::kNone},
      {kVkSpace, true, false, EditorKey::kNone},        {kVkZ, true, true, EditorKey::kNone},
      {kVkSpace, false, true, EditorKey::kNone},        {kVkLeft, false, true, EditorKey::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceleratorOf(c.vk, c.ctrl, c.edit), c.key) << c.vk << c.ctrl << c.edit;
}

}  // namespace
}  // namespace clipeditor
