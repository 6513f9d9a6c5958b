// Uses the media library and the shared controls the way another program would, without any
// console library: writes a short MP4 from generated pictures and plans a message box.
#include <gtest/gtest.h>

#include <algorithm>

#include <QRect>
#include <QSize>
#include <QString>

#include "TestFolder.h"
#include "controls/msg_box_base.h"
#include "media/FfmpegLog.h"
#include "media/MediaCheck.h"
#include "media/RecorderOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

TEST(Standalone, MediaLibraryWritesAPlayableFile) {
  recording::InitFFmpeg();
  const std::string path = (FreshTestFolder("standalone-") / "clip.mp4").string();
  {
    // The output lives in this inner block, so it is destroyed before the file is read back below.
    recording::RecorderOutput output(path);
    recording::VideoOutputSettings settings;
    settings.width = 320;
    settings.height = 240;
    ASSERT_EQ(output.AddVideoStream(settings), 0);
    ASSERT_EQ(output.Start(), 0);
    AVCodecContext* encoder = output.VideoEncoder();
    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = encoder->width;
    frame->height = encoder->height;
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    for (int i = 0; i < 15; ++i) {
      // The encoder may still hold a reference to the last picture's buffer; this call then gives
      // the frame a buffer of its own, so that filling it cannot change a picture waiting to be
      // encoded.
      ASSERT_EQ(av_frame_make_writable(frame), 0);
      for (int plane = 0; plane < 3; ++plane) {
        // The two chroma planes have half the rows, 120 for a height of 240. The fill value wraps
        // at 256: picture 14, row 239 gives 16 + 112 + 239 = 367, stored as 111.
        const int rows = plane == 0 ? frame->height : frame->height / 2;
        for (int y = 0; y < rows; ++y)
          std::fill_n(frame->data[plane] + y * frame->linesize[plane], frame->linesize[plane],
                      uint8_t(16 + 8 * i + y));
      }
      frame->pts = i;
      ASSERT_EQ(output.EncodeVideoFrame(frame), 0);
    }
    av_frame_free(&frame);
    ASSERT_EQ(output.Finish(), 0);
  }
  const MediaCheck check = CheckMedia(path);
  ASSERT_TRUE(check.opened);
  EXPECT_EQ(check.video.codec, "h264");
  // All 15 pictures have to come back, including any the encoder still held when Finish was
  // called.
  EXPECT_EQ(check.video.decodedFrames, 15);
  EXPECT_EQ(check.video.decodeErrors, 0);
  ASSERT_FALSE(check.topLevelAtoms.empty());
  // With moov ahead of mdat a player has the index before the media data and can start before the
  // whole file has arrived.
  EXPECT_LT(std::find(check.topLevelAtoms.begin(), check.topLevelAtoms.end(), "moov"),
            std::find(check.topLevelAtoms.begin(), check.topLevelAtoms.end(), "mdat"));
}

TEST(Standalone, SharedControlsPlanAMessageBox) {
  const auto buttons = PlanMsgBoxButtons(4, QString(), QString(), QSize(80, 30), QRect(0, 0, 400, 200));
  // A different count stops the test here, because the next lines index both entries.
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].text, QString::fromUtf8("是"));
  EXPECT_EQ(buttons[1].text, QString::fromUtf8("否"));
}

}  // namespace
