// Copying a template tree into a course: the course setting dialog and DeckComposer share it.
#pragma once

#include <string>

// Copies the tree `source` into `target` (made when missing): a target is the entry's path
// with the source's prefix replaced by the target. Links are neither followed nor copied,
// nor is anything but folders and regular files. A missing source copies nothing and succeeds;
// the first file that cannot be copied fails the copy.
bool CopyFolder(const std::wstring& source, const std::wstring& target);
