// SPDX-License-Identifier: MIT
// The cameras as GStreamer devices: a device provider that lists each
// connected camera (ZOL_ListCameras) as a "Video/Source" device named after
// its serial number and place, so that device monitors and the programs that
// offer a choice of cameras see it. Each device makes a zolsrc for exactly
// that camera.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ZOL_DEVICE_PROVIDER (gst_zol_device_provider_get_type())
G_DECLARE_FINAL_TYPE(GstZolDeviceProvider, gst_zol_device_provider, GST, ZOL_DEVICE_PROVIDER, GstDeviceProvider)

#define GST_TYPE_ZOL_DEVICE (gst_zol_device_get_type())
G_DECLARE_FINAL_TYPE(GstZolDevice, gst_zol_device, GST, ZOL_DEVICE, GstDevice)

G_END_DECLS
