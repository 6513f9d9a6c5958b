/*
 * Joins a folder and a name with a single slash, whatever slashes stand between them.
 */
#include "ComposerState.h"

namespace composer {

std::wstring JoinPath(std::wstring folder, const std::wstring& name) {
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  // "/a//" and "/b" give "/a/b"; a name of slashes alone counts as empty.
  const std::size_t first = name.find_first_not_of(L'/');
  const std::wstring rest = first == std::wstring::npos ? std::wstring() : name.substr(first);
  if (folder == L"/") return folder + rest;
  return folder + L"/" + rest;
}

}  // namespace composer
