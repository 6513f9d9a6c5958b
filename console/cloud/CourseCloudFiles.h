// What a course upload writes into the course's own files: the cloud path of every stored video
// into its chapter's description (tavixPresentation.xml), the share link into config.xml, and
// the course's duration for the share request. Documents go through CXmlFile: written
// atomically in UTF-8 with one tab per level.
#pragma once

#include <string>
#include <string_view>

// After a file was stored: a remote path ending in ".mp4" puts the reply's "videoPath"
// (ASCII capitals lowered) into the description beside the local file: screen_mobile.mp4 into
// screenmobilecloud, video.mp4 into videocloud, any other video into screencloud. A reply
// that is no JSON, or a videoPath that IsAcceptableCloudPath refuses, writes nothing.
void RecordCloudPath(const std::string& localFile, const std::string& remotePath,
                     std::string_view body);

// A relative path or an http(s) address, without ".." or control characters: what the player
// may be pointed at.
bool IsAcceptableCloudPath(std::string_view videoPath);

// 0 saved, -1 not loaded or not saved. A missing videocloud gets videocloud and screencloud
// appended (the requested one holding the value); an element without a text gets one.
int AddVideoPath(const std::wstring& description, const std::wstring& value, bool isScreen);
int AddScreenMobilePath(const std::wstring& description, const std::wstring& value);

// /config/shareurl replaced, or appended to /config. 0 saved, -1 not loaded or not saved.
int AddShareURLToConfig(const std::wstring& configPath, const std::wstring& url);

// The sum of the total times of the descriptions below `folder`; paths holding "_backup" add
// nothing. Links are not followed.
int GetCourseDuration(const std::wstring& folder);
// The total time of one description in seconds; 0 for a backup, another file or no time.
int GetDescriptionDuration(const std::wstring& path);
