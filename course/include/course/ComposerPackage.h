// DeckComposer's package of a course folder: the SCORM 1.2 manifest, the entry page and the
// player's configuration. It scans the chapters as CCourseUtil does; the console's rename of a
// DeckComposer course writes the same files.
#pragma once

#include <cstdint>
#include <string>

// imsmanifest.xml of the course folder from its chapters' descriptions. False (logged, nothing
// written) when the folder cannot be listed, a description does not parse or the save fails.
bool CreateChapterXML(const std::wstring& courseFolder, const std::wstring& courseName);

// The one-line entry page that opens "001/index.html"; 0, or -1 when it could not be written.
int CreateIndexHtm(const std::wstring& path, const std::wstring& courseName);

// config.xml with one navigate for "001"; a share link of the old file stays. 0, or -1.
int CreateConfigXml(const std::wstring& path, const std::wstring& courseName,
                    std::int64_t totalSeconds);

// The course's length as its chapter "001" describes it ("totaltime"), 0 when unknown.
std::int64_t ComposerTotalSeconds(const std::wstring& courseFolder);

// The three files in that order; 0 when every one was written.
int WriteComposerPackage(const std::wstring& courseName, const std::wstring& courseFolder,
                         std::int64_t totalSeconds);
