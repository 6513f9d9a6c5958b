// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks): the cloud service takes the
// 20-byte file hash in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::string Base64Encode(const void* bytes, std::size_t length);

// Stops at the first "=" or the first character outside the alphabet (blanks and line breaks
// included). A last group of 2 or 3 characters gives 1 or 2 bytes; a single one gives nothing.
std::string Base64Decode(std::string_view text);
