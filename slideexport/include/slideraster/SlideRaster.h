/* SlideRaster.so: every slide of a presentation as a full-size picture and a thumbnail, drawn by
 * a private headless office. One export at a time per process. */
#pragma once

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SLIDERASTER_ERR_STOPPED = 0,         /* stopped before the presentation was opened */
  SLIDERASTER_ERR_OK = 1,              /* done (sync) or under way (async) */
  SLIDERASTER_ERR_FAILED = 2,          /* no office, an empty deck, or a failure after the open */
  SLIDERASTER_ERR_OPENFILE_FAILED = 3, /* the presentation did not open, or no office in time */
  SLIDERASTER_ERR_NOTHREAD = 4         /* the worker thread could not be made */
};

/* Slide `index` of `count` is out as `path` (valid during the call only) with code 1; a failure
 * is (0, 0, NULL, code). Called on the worker's thread (the caller's when not async). */
typedef void (*ExportProgressCallback)(int32_t index, int32_t count, const wchar_t* path,
                                       int32_t code, void* user);

/* The worker of an asynchronous export; the caller owns it and closes it. */
typedef struct SlideRasterThread* SlideRasterThreadHandle;

/* Pictures "<imageFolder>/<imageBaseName>_<n>.<extension>" at the slide's size in points and
 * "<thumbFolder>/<thumbBaseName>_<n>.<extension>" fitting thumbMaxWidth x thumbMaxHeight. With
 * `async`, *thread receives the worker (left untouched otherwise). */
int32_t ExportSlideRaster(const wchar_t* presentation, const wchar_t* imageFolder,
                          const wchar_t* imageBaseName, const wchar_t* extension,
                          const wchar_t* thumbFolder, const wchar_t* thumbBaseName,
                          int32_t thumbMaxWidth, int32_t thumbMaxHeight,
                          ExportProgressCallback callback, void* user, int32_t async,
                          SlideRasterThreadHandle* thread);

/* The export stops before its next slide; the slide under way is finished first. */
void StopExport(void);

/* Waits at most timeoutMs (negative: as long as it takes) for the worker to end. 1 when it has
 * ended (*result, when given, gets its result), 0 when it still runs. */
int32_t SlideRasterWaitThread(SlideRasterThreadHandle thread, int32_t timeoutMs, int32_t* result);

/* Releases the handle; a worker still running goes on and cleans up after itself. */
void SlideRasterCloseThread(SlideRasterThreadHandle thread);

/* Keeps one office for this process's exports from now on: it starts at once in the background
 * and each export uses it in turn, so only the first may wait for an office to start. The office
 * ends with SlideRasterEndOffice, or with the process however it ends. */
void SlideRasterKeepOffice(void);

/* Ends the kept office, after waiting a while for an export that still uses it. */
void SlideRasterEndOffice(void);

#ifdef __cplusplus
}
#endif
