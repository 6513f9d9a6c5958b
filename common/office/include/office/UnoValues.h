// Texts and property lists as the office's calls take them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

namespace office {

rtl::OUString ToOu(std::string_view utf8);
std::string FromOu(const rtl::OUString& text);

// A property list ("Hidden" → true, …) for loadComponentFromURL, filter and store calls.
css::uno::Sequence<css::beans::PropertyValue> Properties(
    std::initializer_list<std::pair<const char*, css::uno::Any>> values);

}  // namespace office
