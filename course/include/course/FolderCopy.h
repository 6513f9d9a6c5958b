// Copying a template tree into a course: the course setting dialog and DeckComposer share it.
#pragma once

#include <initializer_list>
#include <string>

// How a copy ended. A source that cannot be read is a damaged template, which no retry
// mends; a target that cannot be written may be (a full disk, a folder in the way).
enum class CopyResult { Copied, SourceUnreadable, TargetFailed };

// Copies the tree `source` into `target` (made when missing): a target is the entry's path
// with the source's prefix replaced by the target. Links are neither followed nor copied,
// nor is anything but folders and regular files. A missing source fails the copy before
// anything is made, as does the first folder or file that cannot be copied.
CopyResult CopyFolder(const std::wstring& source, const std::wstring& target);

// The first of the templates `names` that "<programFolder>/Template/" lacks, as
// "Template/<name>"; empty when all are there.
std::wstring MissingTemplate(const std::wstring& programFolder, std::initializer_list<const wchar_t*> names);
