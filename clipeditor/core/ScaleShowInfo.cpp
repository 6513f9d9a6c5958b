/*
 * Converts times to whole ruler units, cut off rather than rounded, and switches the zoom level,
 * telling the listener once index and level agree.
 */
#include "ScaleShowInfo.h"

#include <cstddef>

namespace clipeditor {

unsigned CScaleShowInfo::TimeToUnits(double t) const {
  if (level_.secondsPerUnit <= 0.001 || t <= 0) return 0;
  return unsigned(t / level_.secondsPerUnit);
}

bool CScaleShowInfo::SetLevelIndex(int index) {
  // An unchanged index gives false and no notice.
  if (index < 0 || index >= int(kScaleLevels.size()) || index == index_) return false;
  const ScaleLevel before = level_;
  index_ = index;
  level_ = kScaleLevels[std::size_t(index)];
  if (listener_) listener_->OnScaleChanged(before, level_);
  return true;
}

}  // namespace clipeditor
