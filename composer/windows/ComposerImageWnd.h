// The composer's "imgex": the shared picture control without the "stretch" attribute; the
// timing window says at each picture whether it is stretched.
#pragma once

#include "controls/image_controls.h"

class SComposerImageWnd : public SImageWndEx {
 public:
  bool SetAttribute(const QString& name, const QString& value) override {
    if (name == QLatin1String("stretch")) return Img::SetAttribute(name, value);
    return SImageWndEx::SetAttribute(name, value);
  }
};
