// The plugin: the demuxer and the typefinder that leads decodebin and
// playbin to it.
#include <gst/gst.h>

#include "KelvaraDemux.h"
#include "TypeFinder.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, "kelvarademux", GST_RANK_PRIMARY, GST_TYPE_KELVARA_DEMUX) &&
           kelvara_gst::RegisterTypeFinder(plugin);
}

}  // namespace

#define PACKAGE "kelvara"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kelvara,
                  "Reads DHAV, JFAV and start-code recordings through the Kelvara engine", PluginInit,
                  KELVARA_VERSION, "unknown", "KelvaraModule", "local build")
