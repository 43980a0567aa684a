// SPDX-License-Identifier: MIT
// The plugin "zol": the camera's source element.
#include <gst/gst.h>

#include "zolsrc.h"

namespace {

gboolean pluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, "zolsrc", GST_RANK_NONE, GST_TYPE_ZOL_SRC);
}

}  // namespace

#define PACKAGE "zol"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zol, "The ZOL USB camera", pluginInit, ZOL_VERSION,
                  "MIT/X11", "ZOL camera tools", "ZOL camera tools")
