// Turning a recording written as fragments into a regular fast-start MP4 (ftyp, moov, then the
// media data), at a clean stop and, after a crash, at the owner's next start.
//
// While a recording is written, a marker file "<file>.recording" stands beside it. A clean
// finish removes it last, so a marker found later means the recording was interrupted. When the
// finished index fits into the room kept at the file's start, the file is finished in place: the
// plan of the change (the new head and the fragment headers that become `free` atoms) is saved
// in the marker first, so a finish interrupted half way is completed from it. Otherwise (and
// for a short recording, whose room would be more than a quarter of its media) the file is
// copied once behind a head of its own size (copy_file_range) and renamed over it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/FragmentLayout.h"

namespace platform {
class OpenFile;
}

namespace recording {

std::string RecordingMarkerPath(const std::string& path);
// Writes the marker of a recording about to start (durably). False (errno set) on failure.
bool WriteRecordingMarker(const std::string& path);

enum class FinishOutcome {
  InPlace,  // finished where it lay
  Copied,   // the index did not fit, or the room was large for the media: copied once
  Failed,   // left as it was (still playable as fragments); the marker stays
};

// Finishes the fragmented recording at `path` (open read-write in `file`, scanned into
// `layout`) with the ftyp and regular moov a muxer made for the same samples. On success the
// marker is gone and the file is on the disk.
FinishOutcome FinishFragmentedFile(const std::string& path, platform::OpenFile& file,
                                   const FragmentLayout& layout, const std::vector<uint8_t>& ftyp,
                                   const std::vector<uint8_t>& moov);

enum class RecoveryOutcome {
  NotInterrupted,  // no marker: nothing was done
  Finished,        // a regular fast-start MP4 now
  Empty,           // interrupted before its first fragment: nothing recorded, the file is left
  Unreadable,      // not a recording of ours (or cut before its index): left as it was
  Failed,          // could not be finished now (disk full, I/O error): the marker stays
  Linked,          // the recording is a link: not followed, left as it is with its marker
};

struct RecoveredFile {
  std::string path;
  RecoveryOutcome outcome = RecoveryOutcome::Failed;
  double seconds = 0;  // length of the finished file
};

// Finishes the recording at `path` if its marker is there; a file without one (or whose
// "marker" is some other file of that name) is not touched.
RecoveredFile FinishInterruptedRecording(const std::string& path);

// The length a player sees of the regular MP4 at `path` (its movie length); 0 when it is not
// there, cannot be read or holds no regular index (fragments).
double RecordingSeconds(const std::string& path);

// What the owner needs to complete a chapter whose recording was interrupted.
struct InterruptedChapter {
  std::string folder;                         // the recordings' folder (the chapter's "data")
  std::vector<RecoveredFile> files;           // its recordings that were finished now
  std::map<std::string, std::string> journal; // the recording window's progress journal, if any
};

// Looks into each of `folders` (not below them; a folder or a recording that is a link is not
// followed) for markers and progress
// journals, finishes every interrupted recording and gives one entry per folder, in path
// order. The journals stay: the owner removes each (RecordingJournal::Remove) once it has
// completed the chapter.
std::vector<InterruptedChapter> FinishInterruptedRecordings(const std::vector<std::string>& folders);

// The name of the file whose temporary a killed write left as `name`: "<file>.tmp-XXXXXX" (a
// replacing write) or "<recording>.mp4tmp" (a finishing copy). Empty for any other name.
std::string TemporaryOwner(const std::string& name);

}  // namespace recording
