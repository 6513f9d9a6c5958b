/*
 * Converts between UTF-8 and UNO strings and builds the property lists that UNO calls take.
 */
#include "office/UnoValues.h"

namespace office {

rtl::OUString ToOu(std::string_view utf8) {
  return rtl::OUString(utf8.data(), static_cast<sal_Int32>(utf8.size()), RTL_TEXTENCODING_UTF8);
}

std::string FromOu(const rtl::OUString& text) {
  const rtl::OString utf8 = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  // Passing the length keeps text after an embedded zero character.
  return std::string(utf8.getStr(), utf8.getLength());
}

css::uno::Sequence<css::beans::PropertyValue> Properties(
    std::initializer_list<std::pair<const char*, css::uno::Any>> values) {
  css::uno::Sequence<css::beans::PropertyValue> list(static_cast<sal_Int32>(values.size()));
  // Fetched once and then advanced; the list already has its final size, so the pointer stays
  // valid.
  css::beans::PropertyValue* entry = list.getArray();
  for (const auto& [name, value] : values) {
    entry->Name = rtl::OUString::createFromAscii(name);
    entry->Value = value;
    ++entry;
  }
  return list;
}

}  // namespace office
