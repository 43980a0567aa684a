// SPDX-License-Identifier: MIT
// The plugin "zol": the camera's source element and the provider that
// lists the cameras as devices.
#include <gst/gst.h>

#include "zol_device_provider.h"
#include "zolsrc.h"

namespace {

gboolean pluginInit(GstPlugin* plugin) {
    // The provider's rank only needs to let device monitors see it.
    return gst_element_register(plugin, "zolsrc", GST_RANK_NONE, GST_TYPE_ZOL_SRC) &&
           gst_device_provider_register(plugin, "zoldeviceprovider", GST_RANK_MARGINAL,
                                        GST_TYPE_ZOL_DEVICE_PROVIDER);
}

}  // namespace

#define PACKAGE "zol"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zol, "The ZOL USB camera", pluginInit, ZOL_VERSION,
                  "MIT/X11", "ZOL camera tools", "ZOL camera tools")
