#pragma once
// What keeping Older bounded costs: updates where nothing is due with
// 100,000 pictures in each Older, each sweeping in a picture newer than all
// there, one named as a picture there, or one older than the newest there;
// and catching up on 1,000,000 due pictures against find -delete on the
// same data.
#include "dataset.h"

namespace bench {

// Prints the figures and MET/MISSED lines; true when every target was met.
bool retentionBench(const QByteArray& base, const PicturePool& pool);

} // namespace bench
