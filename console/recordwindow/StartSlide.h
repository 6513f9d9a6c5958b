// The slide a full-screen show has on screen when a recording starts: the slide link's visible
// slot becomes entry 1 of the chapter's description, at time 0.
#pragma once

#include <string>

#include "slidelink/SlideShareMemory.h"

class CWindowTitleTree;

namespace recordwindow {

// Reads the first visible slot ("<thumbnail>｜｜<title>") of the opened link; with both fields
// the slide counter becomes 1, the thumbnail (only from `<tempFolder>slidehook/`) is copied to
// the chapter's thumb folder and the slide is added at time 0. True when a slide was added.
bool AddStartSlide(slidelink::CSlideShareMemory& link, const slidelink::WindowVisibleFn& visible,
                   const std::string& tempFolder, const std::string& chapterDir,
                   int& slideCounter, CWindowTitleTree& description);

}  // namespace recordwindow
