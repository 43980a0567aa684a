// SPDX-License-Identifier: MIT
// zolsrc: the camera as a live GStreamer source. It starts the library on
// the camera ZOL_DEVICE names (the `device` property, else the environment's),
// applies a setting data file, the properties set on it and its `features`,
// and sends every frame of the camera, in order, as a buffer stamped with its
// arrival time on the pipeline clock, its offset the camera's frame index;
// the caps carry the camera's frame rate, measured at start.
#pragma once

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ZOL_SRC (gst_zol_src_get_type())
G_DECLARE_FINAL_TYPE(GstZolSrc, gst_zol_src, GST, ZOL_SRC, GstPushSrc)

G_END_DECLS
