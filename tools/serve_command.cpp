// SPDX-License-Identifier: MIT
// serve: the live picture over RTSP, as JPEG over RTP, for players, recorders
// and other machines. One shared pipeline (zolsrc, registered within zolctl,
// then jpegenc and rtpjpegpay) feeds every client; it starts with the first
// client and stops when the last one leaves.
//
// The server listens on the loopback address unless told otherwise, and on
// any other address only with credentials (RTSP digest authentication). The
// stream itself is not encrypted.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "zolctl_command.h"

#ifdef ZOL_WITH_SERVE
#include <gio/gio.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include "formats/jpeg_encoder.h"

G_BEGIN_DECLS
GST_PLUGIN_STATIC_DECLARE(zol);  // gst/plugin.cpp, linked into zolctl
G_END_DECLS
#endif

namespace zolctl {

#ifndef ZOL_WITH_SERVE

int serveCommand(const Invocation& call) {
    complain("serve is not available: this zolctl was built without GStreamer's RTSP server "
             "(libgstrtspserver-1.0-dev) or without the GStreamer plugin");
    return kUsageError;
}

#else

namespace {

constexpr const char* kDefaultBind = "127.0.0.1";
constexpr long kDefaultPort = 8554;
constexpr const char* kDefaultPath = "/zol";
// The role the credentials' user has; the mount lets it watch.
constexpr const char* kViewerRole = "viewer";
// How often the main loop looks for a stop request.
constexpr guint kStopPollMs = 100;
// The longest a credentials file may be: one line "user:password".
constexpr std::streamsize kMaxCredentialsBytes = 4096;

struct ServeArgs {
    std::string bind = kDefaultBind;
    long port = kDefaultPort;
    std::string path = kDefaultPath;
    long quality = zolformats::kJpegQuality;
    std::string credentialsFile;
};

struct Credentials {
    std::string user;
    std::string password;
};

bool parseWhole(const std::string& text, long lowest, long highest, long* out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long n = std::stol(text);
    if (n < lowest || n > highest) return false;
    *out = n;
    return true;
}

// Answers the problem, or an empty text.
std::string parseServeArgs(const std::vector<std::string>& args, ServeArgs* out) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string option = args[i];
        std::string value;
        const size_t equals = option.find('=');
        if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        } else if (option.rfind("--", 0) == 0) {
            if (option != "--bind" && option != "--port" && option != "--path" && option != "--quality" &&
                option != "--credentials")
                return "unknown option '" + option + "'";
            if (i + 1 == args.size()) return option + " needs a value";
            value = args[++i];
        } else {
            return "unexpected argument '" + option + "'";
        }
        if (option == "--bind") {
            out->bind = value;
        } else if (option == "--port") {
            if (!parseWhole(value, 0, 65535, &out->port))
                return "--port \"" + value + "\" is not a port number from 0 to 65535";
        } else if (option == "--path") {
            if (value.size() < 2 || value[0] != '/' || value.find_first_of(" \t\r\n?#") != std::string::npos)
                return "--path \"" + value + "\" is not a path such as /zol";
            out->path = value;
        } else if (option == "--quality") {
            if (!parseWhole(value, 1, 100, &out->quality))
                return "--quality \"" + value + "\" is not a whole number from 1 to 100";
        } else if (option == "--credentials") {
            if (value.empty()) return "--credentials needs a FILE";
            out->credentialsFile = value;
        } else {
            return "unknown option '" + option + "'";
        }
    }
    return "";
}

// Reads "user:password" (one line) from a file only its owner may read.
// Answers the problem, or an empty text; never shows the file's content.
std::string readCredentials(const std::string& file, Credentials* out) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return "cannot read \"" + file + "\": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "\"" + file + "\" is not a file";
    if (info.st_mode & (S_IRGRP | S_IROTH))
        return "\"" + file + "\" holds a password and other users can read it (chmod 600 \"" + file + "\")";
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot read \"" + file + "\": " + std::strerror(errno);
    std::string text(static_cast<size_t>(kMaxCredentialsBytes) + 1, '\0');
    in.read(text.data(), kMaxCredentialsBytes + 1);
    text.resize(static_cast<size_t>(in.gcount()));
    if (in.bad()) return "cannot read \"" + file + "\"";
    const std::string malformed = "\"" + file + "\" must hold one line user:password";
    if (text.size() > static_cast<size_t>(kMaxCredentialsBytes)) return malformed + " (it is too long)";
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return malformed;
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return malformed;
    out->user = text.substr(0, colon);
    out->password = text.substr(colon + 1);
    return "";
}

std::string urlOf(const std::string& address, int port, const std::string& path) {
    const bool ipv6 = address.find(':') != std::string::npos;
    return "rtsp://" + (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + path;
}

// What goes wrong in a client's pipeline (no camera, the camera unplugged)
// is told on standard error; the server goes on for the next client.
void tellPipelineMessage(GstBus*, GstMessage* message, gpointer) {
    GError* error = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &error, nullptr);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &error, nullptr);
    if (!error) return;
    // A failed state change only repeats, without its reason, what was told before.
    if (g_error_matches(error, GST_CORE_ERROR, GST_CORE_ERROR_STATE_CHANGE)) {
        g_error_free(error);
        return;
    }
    complain(std::string(GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? "stream error: " : "stream warning: ") +
             error->message);
    g_error_free(error);
}

void onMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer) {
    // The pipeline's own bus: the bin's children post to the bin's inner one.
    GstElement* element = gst_rtsp_media_get_element(media);
    GstObject* pipeline = gst_object_get_parent(GST_OBJECT(element));
    GstBus* bus = pipeline && GST_IS_PIPELINE(pipeline) ? gst_pipeline_get_bus(GST_PIPELINE(pipeline)) : nullptr;
    if (pipeline) gst_object_unref(pipeline);
    if (bus) {
        // Beside the media's own bus watch, without taking it over.
        gst_bus_enable_sync_message_emission(bus);
        g_signal_connect(bus, "sync-message::error", G_CALLBACK(tellPipelineMessage), nullptr);
        g_signal_connect(bus, "sync-message::warning", G_CALLBACK(tellPipelineMessage), nullptr);
        gst_object_unref(bus);
    }
    gst_object_unref(element);
}

gboolean pollStop(gpointer loop) {
    if (!stopRequested()) return G_SOURCE_CONTINUE;
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

GstRTSPFilterResult removeClient(GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }
GstRTSPFilterResult removeSession(GstRTSPSessionPool*, GstRTSPSession*, gpointer) { return GST_RTSP_FILTER_REMOVE; }

// The elements the pipeline needs besides zolsrc, with their Debian package.
struct NeededElement {
    const char* name;
    const char* package;
};
constexpr NeededElement kNeededElements[] = {
    {"zolsrc", "zolctl's own plugin"},
    {"jpegenc", "gstreamer1.0-plugins-good"},
    {"rtpjpegpay", "gstreamer1.0-plugins-good"},
};

bool elementsPresent() {
    for (const NeededElement& e : kNeededElements) {
        GstElementFactory* factory = gst_element_factory_find(e.name);
        if (!factory) {
            complain(std::string("the GStreamer element ") + e.name + " is missing (" + e.package + ")");
            return false;
        }
        gst_object_unref(factory);
    }
    return true;
}

std::string launchLine(long quality) {
    // I420 straight from the camera's frame, as the recordings' JPEG frames
    // are made. The queue keeps the camera's thread from waiting for the
    // encoder: when the encoder falls behind, the oldest picture goes.
    return "( zolsrc ! video/x-raw,format=I420 ! queue max-size-buffers=2 leaky=downstream ! jpegenc quality=" +
           std::to_string(quality) + " ! rtpjpegpay name=pay0 pt=26 )";
}

// Runs the server until a stop is requested; the exit code.
int runServer(const ServeArgs& args, const Credentials* credentials) {
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, args.bind.c_str());
    gst_rtsp_server_set_service(server, std::to_string(args.port).c_str());

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launchLine(args.quality).c_str());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    g_signal_connect(factory, "media-configure", G_CALLBACK(onMediaConfigure), nullptr);
    if (credentials) {
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kViewerRole, nullptr);
        gst_rtsp_auth_add_digest(auth, credentials->user.c_str(), credentials->password.c_str(), token);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(server, auth);
        g_object_unref(auth);
        gst_rtsp_media_factory_add_role(factory, kViewerRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN,
                                        TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    }
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_mount_points_add_factory(mounts, args.path.c_str(), factory);  // takes the factory
    g_object_unref(mounts);

    GError* error = nullptr;
    GSource* listening = gst_rtsp_server_create_source(server, nullptr, &error);
    if (!listening) {
        complain("cannot listen on " + args.bind + " port " + std::to_string(args.port) + ": " +
                 (error ? error->message : "unknown error"));
        g_clear_error(&error);
        g_object_unref(server);
        return kCameraError;
    }
    g_source_attach(listening, nullptr);

    const int port = gst_rtsp_server_get_bound_port(server);
    std::printf("serving %s%s (Ctrl-C ends)\n", urlOf(args.bind, port, args.path).c_str(),
                credentials ? " with digest authentication" : "");
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(kStopPollMs, pollStop, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);

    // In order: no new clients, every client and its session gone (the
    // last one stops the pipeline and with it the camera), then the server.
    g_source_destroy(listening);
    g_source_unref(listening);
    gst_rtsp_server_client_filter(server, removeClient, nullptr);
    GstRTSPSessionPool* sessions = gst_rtsp_server_get_session_pool(server);
    gst_rtsp_session_pool_filter(sessions, removeSession, nullptr);
    g_object_unref(sessions);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_object_unref(server);
    return kSuccess;
}

}  // namespace

int serveCommand(const Invocation& call) {
    ServeArgs args;
    const std::string problem = parseServeArgs(call.args, &args);
    if (!problem.empty()) return call.usage(problem);

    GInetAddress* address = g_inet_address_new_from_string(args.bind.c_str());
    if (!address) return call.usage("--bind \"" + args.bind + "\" is not an IP address");
    const bool loopback = g_inet_address_get_is_loopback(address);
    g_object_unref(address);
    if (!loopback && args.credentialsFile.empty())
        return call.usage("refusing to serve on " + args.bind +
                          " without --credentials FILE: anyone who reaches it could watch");
    Credentials credentials;
    if (!args.credentialsFile.empty()) {
        const std::string why = readCredentials(args.credentialsFile, &credentials);
        if (!why.empty()) return call.usage(why);
    }

    gst_init(nullptr, nullptr);
    gst_plugin_zol_register();
    int result = kCameraError;
    if (elementsPresent()) result = runServer(args, args.credentialsFile.empty() ? nullptr : &credentials);
    gst_deinit();
    return result;
}

#endif

}  // namespace zolctl
