// Builds elements from layout XML. Attributes are applied in this order: the UI definition's
// defaults for the tag, the style class named by "class", then the node's own attributes in
// document order; a node's text becomes the element's "text".
#pragma once

#include <pugixml.hpp>

#include <QString>

namespace platform::ui {

class Element;

// Creates the element for `node` by its tag below `parent`; null (logged) for an unknown tag.
Element* CreateElementFromXml(pugi::xml_node node, Element* parent);
void ApplyAttributes(Element* element, pugi::xml_node node);

// A tree built in one go is laid out once, at its end: while a LayoutBuild lives on this
// thread, an element's "pos" does not lay its parent out again (which made building a window
// quadratic in its elements). Whoever opens one lays the tree out when it ends.
class LayoutBuild {
 public:
  LayoutBuild();
  ~LayoutBuild();
  LayoutBuild(const LayoutBuild&) = delete;
  LayoutBuild& operator=(const LayoutBuild&) = delete;
  static bool Active();
};

// Loads a layout resource ("LAYOUT:XML_MSGDLG"); false when it is missing or broken.
bool LoadLayoutDocument(std::wstring_view name, pugi::xml_document& doc);

}  // namespace platform::ui
