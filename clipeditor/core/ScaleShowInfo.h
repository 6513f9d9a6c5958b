// The time line's zoom levels and the scale that converts times to ruler units. One scale is
// owned by whoever shows the time line; the text forms that depend on the level take it.
#pragma once

#include <array>
#include <cstdint>

namespace clipeditor {

struct ScaleLevel {
  int unitWidth;          // pixels of one ruler unit
  double secondsPerUnit;  // 1.0 (seconds mode) or 0.04 (frame mode)
  uint8_t flag;           // 1 for levels 0 to 2
  int midEvery;           // every midEvery-th unit has a middle tick
  int labelEvery;         // every labelEvery-th unit has a label

  bool SecondsMode() const { return secondsPerUnit > 0.99; }
  bool operator==(const ScaleLevel&) const = default;
};

constexpr std::array<ScaleLevel, 4> kScaleLevels = {{
    {12, 1.0, 1, 5, 30},
    {17, 1.0, 1, 5, 15},
    {17, 0.04, 1, 5, 25},
    {24, 0.04, 0, 5, 5},
}};

class IScaleShowInfoChangeNotify {
 public:
  virtual void OnScaleChanged(ScaleLevel before, ScaleLevel after) = 0;

 protected:
  ~IScaleShowInfoChangeNotify() = default;
};

class CScaleShowInfo {
 public:
  static constexpr int kSmallTick = 5, kMidTick = 8, kLabelTick = 15, kTopTick = 8;
  static constexpr uint32_t kTickColour = 0x00FFFFFF, kTextColour = 0x00FFFFFF;

  // Whole units of `t` seconds (t >= 0).
  unsigned TimeToUnits(double t) const;
  int GetUnitWidth() const { return level_.unitWidth; }
  uint8_t GetTickInfo(int& midEvery) const {
    midEvery = level_.midEvery;
    return level_.flag;
  }
  double GetSecondsPerUnit() const { return level_.secondsPerUnit; }
  const ScaleLevel& Level() const { return level_; }
  int LevelIndex() const { return index_; }

  // One level more (in) or less (out); the listener hears of a change. False at the end.
  bool ZoomIn() { return SetLevelIndex(index_ + 1); }
  bool ZoomOut() { return SetLevelIndex(index_ - 1); }
  bool SetLevelIndex(int index);
  void SetListener(IScaleShowInfoChangeNotify* listener) { listener_ = listener; }

 private:
  int index_ = 0;
  ScaleLevel level_ = kScaleLevels[0];
  IScaleShowInfoChangeNotify* listener_ = nullptr;
};

}  // namespace clipeditor
