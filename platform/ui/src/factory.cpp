/*
 * Maps the tags of layout files to functions that create the matching elements, and records a base
 * tag for each. The built-in tags are registered when the single instance is first used. Create
 * then builds elements by tag, and IsKindOf follows the base tags to answer Element::IsClass.
 */
#include "platform/ui/factory.h"

#include "platform/ui/controls.h"
#include "platform/ui/element.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/listview.h"
#include "platform/ui/realwnd.h"
#include "platform/ui/scrollview.h"
#include "platform/ui/tabctrl.h"

namespace platform::ui {

WindowFactory& WindowFactory::Instance() {
  static WindowFactory instance;
  return instance;
}

WindowFactory::WindowFactory() {
  // The empty base marks the end of every chain built on "window".
  Register<Element>("window", "");
  Register<Element>("div", "window");
  Register<Caption>("caption", "window");
  Register<Text>("text", "window");
  Register<Img>("img", "window");
  Register<Button>("button", "window");
  Register<ImgBtn>("imgbtn", "button");
  Register<Check>("check", "button");
  Register<Radio>("radio", "check");
  Register<Edit>("edit", "window");
  Register<ListBox>("listbox", "window");
  Register<ComboBox>("combobox", "window");
  Register<AnimateImg>("animateimg", "window");
  Register<Progress>("progress", "window");
  Register<Slider>("slider", "progress");
  Register<RealWnd>("realwnd", "window");
  Register<ListView>("listview", "window");
  Register<ScrollView>("scrollview", "window");
  Register<ListCtrl>("listctrl", "window");
  Register<TabCtrl>("tabctrl", "window");
}

void WindowFactory::Register(const QString& tag, const QString& baseTag, Creator creator) {
  // Registering a tag again replaces its earlier entry.
  entries_[tag] = Entry{baseTag, std::move(creator)};
}

Element* WindowFactory::Create(const QString& tag) const {
  auto it = entries_.find(tag);
  // An unknown tag gives null, so callers must check the result.
  if (it == entries_.end()) return nullptr;
  return it->second.creator();
}

QString WindowFactory::BaseOf(const QString& tag) const {
  auto it = entries_.find(tag);
  return it == entries_.end() ? QString() : it->second.base;
}

// Asking whether "radio" is a "button" tries radio, check, then button and returns true. A tag
// always matches itself, registered or not, and an empty tag matches nothing.
bool WindowFactory::IsKindOf(const QString& tag, const QString& classTag) const {
  // The chain is short; the step limit guards against a registration loop.
  QString t = tag;
  for (int steps = 0; !t.isEmpty() && steps < 32; ++steps) {
    if (t == classTag) return true;
    t = BaseOf(t);
  }
  return false;
}

}  // namespace platform::ui
