// Copying a template tree into a course: the course setting dialog and DeckComposer share it.
#pragma once

#include <initializer_list>
#include <string>

// Copies the tree `source` into `target` (made when missing): a target is the entry's path
// with the source's prefix replaced by the target. Links are neither followed nor copied,
// nor is anything but folders and regular files. A missing source fails the copy before
// anything is made, as does the first file that cannot be copied.
bool CopyFolder(const std::wstring& source, const std::wstring& target);

// The first of the templates `names` that "<programFolder>/Template/" lacks, as
// "Template/<name>"; empty when all are there.
std::wstring MissingTemplate(const std::wstring& programFolder, std::initializer_list<const wchar_t*> names);
