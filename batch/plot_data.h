#pragma once
/// What the report picture of a run is drawn from, taken from the batch
/// tool's run: quillmere-batch hands it to its drawing program
/// (quillmere-batch-plot) as the picture description of analysis/picture.h.

#include "analysis/picture.h"
#include "batch/cli.h"

namespace batch {

/// The picture of one run: the settings and figures its header names, its
/// roll speeds' envelope and the items `req` keeps.
RunPicture PictureOf(const PlotRequest& req);

}  // namespace batch
