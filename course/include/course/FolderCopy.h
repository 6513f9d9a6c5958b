// Copying a template tree into a course: the course setting dialog and DeckComposer share it.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// How a copy ended. A source that cannot be read is a damaged template, which no retry
// mends; a target that cannot be written may be (a full disk, a folder in the way).
enum class CopyResult { Copied, SourceUnreadable, TargetFailed };

// Copies the tree `source` into `target` (made when missing): a target is the entry's path
// with the source's prefix replaced by the target. Links are neither followed nor copied,
// nor is anything but folders and regular files. A missing source fails the copy before
// anything is made, as does the first folder or file that cannot be copied.
CopyResult CopyFolder(const std::wstring& source, const std::wstring& target);

// The files a course template holds below "Template/<name>/" for its courses to play: the
// player's scripts, style sheet and picture at the course level (Basic, Basic_bigVideo), the
// player page at the chapter level (Course, Course_bigVideo). A course made from a template
// without one is saved without a word and never plays.
std::vector<std::string> TemplateFiles(const std::string& name);

// The first of the templates `names` that "<programFolder>/Template/" lacks, or holds without
// one of its TemplateFiles, as "Template/<name>"; empty when all are whole.
std::wstring MissingTemplate(const std::wstring& programFolder, std::initializer_list<const wchar_t*> names);
