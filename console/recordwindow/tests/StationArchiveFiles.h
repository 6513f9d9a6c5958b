// What the tests of a station's archive make and look at: its bytes and description, and the
// names in a chapter's folders.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// The names in `folder`, sorted; none when it is not there.
inline std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  if (std::filesystem::is_directory(folder))
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes that deflate does not shrink, as a picture's: a cut can be placed inside an entry.
inline std::string Noise(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  return out;
}

// A station's description of slides 1 to `count`, each with its thumbnail "thumb/slide_<n>.jpg".
inline std::string DescriptionOfSlides(int count) {
  std::string xml = "<presentation><slides>";
  for (int i = 1; i <= count; ++i)
    xml += "<slide id=\"" + std::to_string(i) + "\"><thumb>thumb/slide_" + std::to_string(i) + ".jpg</thumb></slide>";
  return xml + "</slides></presentation>";
}
