// Setting an element's whole content to one text, the way every course-file writer does.
#pragma once

#include <string>

#include <pugixml.hpp>

namespace xml {

// Replaces the element's content with one text node. Nothing happens for a null node.
void SetText(pugi::xml_node node, const std::string& text);

// Replaces the element's content with one CDATA section. A text holding "]]>" cannot stay in
// one section (readers taking the element's first text would lose the rest), so it becomes an
// escaped text instead.
void SetCData(pugi::xml_node node, const std::string& text);

}  // namespace xml
