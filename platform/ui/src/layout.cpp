/*
 * Turns layout XML into element trees. LoadLayoutDocument parses a named resource into a document;
 * CreateElementFromXml then makes the element for a tag, applies its attributes and lets it build
 * its own children, which may call back in for nested tags. LayoutBuild objects keep a per-thread
 * count that Active reads.
 */
#include "platform/ui/layout.h"

#include "platform/ui/element.h"
#include "platform/ui/factory.h"
#include "platform/ui/named_ids.h"
#include "platform/ui/resources.h"
#include "platform/ui/theme.h"

#include <glog/logging.h>

#include <cstring>

namespace platform::ui {

namespace {
thread_local int g_layoutBuilds = 0;
}  // namespace

// Counting instead of setting a flag lets builds nest: Active stays true until the outermost one
// ends.
LayoutBuild::LayoutBuild() { ++g_layoutBuilds; }
LayoutBuild::~LayoutBuild() { --g_layoutBuilds; }
bool LayoutBuild::Active() { return g_layoutBuilds > 0; }

// Order decides which setting wins: theme defaults for the tag come first, then the class, then
// the other attributes in document order, and the node's body text last.
void ApplyAttributes(Element* element, pugi::xml_node node) {
  const Theme& theme = Theme::Instance();
  if (const AttributeList* defaults = theme.TagDefaults(QString::fromUtf8(node.name())))
    for (const auto& [key, value] : *defaults) element->SetAttribute(key, value);
  if (pugi::xml_attribute cls = node.attribute("class"))
    element->SetAttribute("class", QString::fromUtf8(cls.value()));
  for (pugi::xml_attribute a : node.attributes()) {
    if (!strcmp(a.name(), "class")) continue;
    QString name = QString::fromUtf8(a.name());
    if (!element->SetAttribute(name, QString::fromUtf8(a.value())))
      VLOG(1) << "layout attribute not used: " << node.name() << " " << a.name();
  }
  QString text = QString::fromUtf8(node.text().get()).trimmed();
  if (!text.isEmpty()) element->SetAttribute("text", text);
  // NamedIdOf gives 0 for an unlisted name, so the id then stays 0.
  if (element->Id() == 0 && !element->Name().isEmpty()) element->SetId(NamedIdOf(element->Name()));
}

// The parent is set before the attributes, and OnCreated runs once attributes and children are in
// place. An unknown tag gives null.
Element* CreateElementFromXml(pugi::xml_node node, Element* parent) {
  Element* element = WindowFactory::Instance().Create(QString::fromUtf8(node.name()));
  if (!element) {
    LOG(WARNING) << "layout: unknown tag " << node.name();
    return nullptr;
  }
  element->setParent(parent);
  ApplyAttributes(element, node);
  element->InitChildrenFromXml(node);
  element->OnCreated();
  return element;
}

bool LoadLayoutDocument(std::wstring_view name, pugi::xml_document& doc) {
  QByteArray bytes = Resources::Instance().Get(name);
  if (bytes.isEmpty()) {
    LOG(ERROR) << "layout missing: "
               << QString::fromWCharArray(name.data(), name.size()).toStdString();
    return false;
  }
  pugi::xml_parse_result result =
      doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
  if (!result) {
    LOG(ERROR) << "layout broken: "
               << QString::fromWCharArray(name.data(), name.size()).toStdString() << ": "
               << result.description();
    return false;
  }
  return true;
}

}  // namespace platform::ui
