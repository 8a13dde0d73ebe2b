// The layout of a results folder, named once:
//
//   image.d88       a raw dump wrapped by dsk2d88 (raw dumps only)
//   extracted/      d88extract's files
//   cut/FILE/       tunerip's or markrip's chunks of extracted/FILE
//   bgmse/          a copy of the archive (BGMSE.DB2) and bgmsediv's sections
//   manifest.json   what went in, what came out, what ran
//   SHA256SUMS      every file's digest, for `sha256sum -c`
#pragma once

#include "divider.hpp"

namespace msxrip {

constexpr char kFolderSuffix[] = "-msxrip";  // games/Disk1.d88: games/Disk1-msxrip/
constexpr char kWrapped[] = "image.d88";
constexpr char kExtracted[] = "extracted";
constexpr char kCut[] = "cut";
constexpr char kBgmse[] = "bgmse";
// The copy is named as bgmsediv opens it.
constexpr const char* kArchiveCopy = divider::kArchiveName;
// bgmsediv's section files begin so (BGMSE_00.BGM, BGMSE_14.BIN).
constexpr char kSectionPrefix[] = "BGMSE_";

}  // namespace msxrip
