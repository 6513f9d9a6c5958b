#include "jsonread/JsonRead.h"

#include <memory>
#include <string>

bool ReadJson(std::string_view text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), root, &errors);
  } catch (const Json::Exception&) {
    return false;  // JsonCpp throws when the nesting goes beyond its stack limit
  }
}
