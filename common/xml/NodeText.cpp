/*
 * Swaps an element's children for a single text or CDATA node; attributes are left alone.
 */
#include "xml/NodeText.h"

namespace xml {

namespace {

void Replace(pugi::xml_node node, pugi::xml_node_type type, const std::string& text) {
  if (!node) return;
  while (node.first_child()) node.remove_child(node.first_child());
  node.append_child(type).set_value(text.c_str());
}

}  // namespace

void SetText(pugi::xml_node node, const std::string& text) {
  Replace(node, pugi::node_pcdata, text);
}

void SetCData(pugi::xml_node node, const std::string& text) {
  // A CDATA section ends at its first "]]>", so "a]]>b" goes in as text.
  const bool splits = text.find("]]>") != std::string::npos;
  Replace(node, splits ? pugi::node_pcdata : pugi::node_cdata, text);
}

}  // namespace xml
