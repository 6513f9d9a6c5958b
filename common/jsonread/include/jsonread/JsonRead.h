// Reading JSON from outside (service replies, lines of the event file): a parse that reports
// every failure, deep nesting included, as false instead of an exception.
#pragma once

#include <json/json.h>

#include <string_view>

bool ReadJson(std::string_view text, Json::Value* root);
