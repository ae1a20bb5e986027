#pragma once

#include "utils/non_copyable.h"

// One open audio stream, owned by the instance's session list. Only its
// lifetime exists so far; the stream itself comes with the session exports.
class QelSessionT : public KORVA::UTILS::NonCopyMovable {
 public:
  QelSessionT() = default;
  ~QelSessionT() = default;
};
