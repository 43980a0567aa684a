// SPDX-License-Identifier: MIT
// serve: the live picture over RTSP, as JPEG over RTP, for players, recorders
// and other machines. One shared pipeline (zolsrc, registered within zolctl,
// then jpegenc and rtpjpegpay) feeds every client; it starts with the first
// client and stops when the last one leaves.
//
// The server listens on the loopback address unless told otherwise, and on
// any other address only with credentials (RTSP digest authentication). The
// stream itself is not encrypted.
//
// It holds its ground against clients that misbehave: a request body is a
// few kilobytes at most, connections are limited in total and per address,
// a connection that has not started watching within a short time is closed,
// a client that stops reading what it asked to watch is let go once nothing
// it was sent has been taken for a few seconds, and when no connection can be
// taken (no file descriptors left) it waits a moment instead of trying again
// at once.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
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

// What clients may have. Players send small requests (a SET_PARAMETER or
// GET_PARAMETER body of a few lines); a longer body ends its connection
// before it is read, also before authentication.
constexpr guint kMaxRequestBodyBytes = 4096;
constexpr int kMaxClients = 32;
constexpr int kMaxClientsPerAddress = 8;
// Connections waiting to be taken.
constexpr gint kListenBacklog = 32;
// A connection that has no session this long after it came (it has not
// reached SETUP: idle, slow, or without valid credentials) is closed.
constexpr gint64 kSessionDeadlineUs = 10 * G_USEC_PER_SEC;
// How often connections are looked over.
constexpr guint kSweepMs = 1000;
// How long accepting rests after it failed (no file descriptors left).
constexpr guint kAcceptPauseMs = 500;
// How long what was sent to a client may stay untaken (unacknowledged, or
// waiting for a reader that has stopped reading) before its connection is
// closed. Until then the RTSP server queues the client's packets (up to ten
// seconds of the stream), so this bounds what a stalled client holds.
constexpr unsigned kUntakenLimitMs = 4000;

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

// The server's door: it takes new connections itself, so that it can count
// them and rest when it cannot take one.
//
// The clients are counted out when they close, which happens in the
// server's client thread, also after the door is gone (the last clients
// close while the command ends): the counts are shared with each client's
// record and guarded by their own lock.
struct ClientCounts {
    std::mutex lock;
    int total = 0;
    std::map<std::string, int> perAddress;
};

struct Door {
    GstRTSPServer* server = nullptr;
    GSocket* socket = nullptr;  // listening
    GSource* watch = nullptr;   // while connections are taken
    guint resume = 0;           // while accepting rests
    std::shared_ptr<ClientCounts> counts = std::make_shared<ClientCounts>();
    std::string acceptProblem;  // told once until a connection is taken again
    bool toldRefusal = false;   // a refusal for the limits, told once until one is taken again
};

// What the door knows of a client.
struct ClientRecord {
    std::shared_ptr<ClientCounts> counts;
    std::string address;
    gint64 since;          // g_get_monotonic_time() when it came
    bool counted = true;   // until it is counted out (under counts->lock)
};
constexpr const char* kRecordKey = "zol-serve-record";

void startAccepting(Door* door);

gboolean resumeAccepting(gpointer data) {
    Door* door = static_cast<Door*>(data);
    door->resume = 0;
    startAccepting(door);
    return G_SOURCE_REMOVE;
}

// The connection is refused (closed unread) when the limits are reached.
bool admits(Door* door, const std::string& address) {
    int total = 0, fromThere = 0;
    {
        std::lock_guard<std::mutex> hold(door->counts->lock);
        total = door->counts->total;
        const auto it = door->counts->perAddress.find(address);
        fromThere = it == door->counts->perAddress.end() ? 0 : it->second;
    }
    if (total < kMaxClients && fromThere < kMaxClientsPerAddress) return true;
    if (!door->toldRefusal)
        complain("refusing connections from " + address + ": " +
                 (total >= kMaxClients ? std::to_string(kMaxClients) + " clients are connected"
                                             : std::to_string(kMaxClientsPerAddress) + " are connected from there"));
    door->toldRefusal = true;
    return false;
}

gboolean onIncoming(GSocket* listening, GIOCondition, gpointer data) {
    Door* door = static_cast<Door*>(data);
    // A few at a time, so that the main loop serves the others in between.
    for (int i = 0; i < 8; ++i) {
        GError* error = nullptr;
        GSocket* socket = g_socket_accept(listening, nullptr, &error);
        if (!socket) {
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
                g_error_free(error);
                return G_SOURCE_CONTINUE;
            }
            // Out of file descriptors, say: the connection stays queued and
            // the socket readable. Rest instead of trying again at once.
            const std::string why = error->message;
            g_error_free(error);
            if (why != door->acceptProblem) complain("cannot take new connections for now: " + why + " (trying again)");
            door->acceptProblem = why;
            g_source_unref(door->watch);
            door->watch = nullptr;
            door->resume = g_timeout_add(kAcceptPauseMs, resumeAccepting, door);
            return G_SOURCE_REMOVE;
        }
        door->acceptProblem.clear();
        std::string address;
        int port = 0;
        if (GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr)) {
            if (G_IS_INET_SOCKET_ADDRESS(remote)) {
                GInetSocketAddress* inet = G_INET_SOCKET_ADDRESS(remote);
                gchar* text = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
                address = text;
                g_free(text);
                port = g_inet_socket_address_get_port(inet);
            }
            g_object_unref(remote);
        }
        if (address.empty() || !admits(door, address)) {
            g_socket_close(socket, nullptr);
            g_object_unref(socket);
            continue;
        }
        door->toldRefusal = false;
        // The kernel ends the connection (and the server then the client)
        // once what was sent has waited too long to be taken.
        const unsigned untaken = kUntakenLimitMs;
        if (setsockopt(g_socket_get_fd(socket), IPPROTO_TCP, TCP_USER_TIMEOUT, &untaken, sizeof untaken) != 0)
            complain(std::string("cannot limit how long a client may stop reading: ") + std::strerror(errno));
        // The server makes the client (counted in onClientConnected).
        gst_rtsp_server_transfer_connection(door->server, socket, address.c_str(), port, nullptr);
    }
    return G_SOURCE_CONTINUE;
}

void startAccepting(Door* door) {
    door->watch = g_socket_create_source(door->socket, G_IO_IN, nullptr);
    g_source_set_callback(door->watch, G_SOURCE_FUNC(onIncoming), door, nullptr);
    g_source_attach(door->watch, nullptr);
}

void stopAccepting(Door* door) {
    if (door->watch) {
        g_source_destroy(door->watch);
        g_source_unref(door->watch);
        door->watch = nullptr;
    }
    if (door->resume) g_source_remove(door->resume);
    door->resume = 0;
}

void onClientClosed(GstRTSPClient* client, gpointer) {
    auto* record = static_cast<ClientRecord*>(g_object_get_data(G_OBJECT(client), kRecordKey));
    if (!record) return;
    ClientCounts& counts = *record->counts;
    std::lock_guard<std::mutex> hold(counts.lock);
    if (!record->counted) return;  // counted out once
    record->counted = false;
    --counts.total;
    const auto it = counts.perAddress.find(record->address);
    if (it != counts.perAddress.end() && --it->second <= 0) counts.perAddress.erase(it);
}

void onClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
    Door* door = static_cast<Door*>(data);
    GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
    const gchar* ip = connection ? gst_rtsp_connection_get_ip(connection) : nullptr;
    auto* record = new ClientRecord{door->counts, ip ? ip : "", g_get_monotonic_time()};
    {
        std::lock_guard<std::mutex> hold(door->counts->lock);
        ++door->counts->total;
        ++door->counts->perAddress[record->address];
    }
    g_object_set_data_full(G_OBJECT(client), kRecordKey, record,
                           [](gpointer r) { delete static_cast<ClientRecord*>(r); });
    g_signal_connect(client, "closed", G_CALLBACK(onClientClosed), nullptr);
    // A client that does not read loses its own packets once its queue is
    // full (a bounded queue per client), rather than holding up the stream.
    g_object_set(client, "drop-backlog", TRUE, nullptr);
}

bool hasSession(GstRTSPClient* client) {
    GList* sessions = gst_rtsp_client_session_filter(client, nullptr, nullptr);
    const bool any = sessions != nullptr;
    g_list_free_full(sessions, g_object_unref);
    return any;
}

// Collects the clients that have had no session for too long.
GstRTSPFilterResult findStalled(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
    auto* stalled = static_cast<GList**>(data);
    const auto* record = static_cast<const ClientRecord*>(g_object_get_data(G_OBJECT(client), kRecordKey));
    // The GET half of an RTSP-over-HTTP tunnel never has a session of its own.
    GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
    if (connection && gst_rtsp_connection_is_tunneled(connection)) return GST_RTSP_FILTER_KEEP;
    if (record && g_get_monotonic_time() - record->since > kSessionDeadlineUs && !hasSession(client))
        *stalled = g_list_prepend(*stalled, g_object_ref(client));
    return GST_RTSP_FILTER_KEEP;
}

gboolean sweepClients(gpointer data) {
    Door* door = static_cast<Door*>(data);
    GList* stalled = nullptr;
    gst_rtsp_server_client_filter(door->server, findStalled, &stalled);
    for (GList* c = stalled; c; c = c->next) gst_rtsp_client_close(GST_RTSP_CLIENT(c->data));
    g_list_free_full(stalled, g_object_unref);
    return G_SOURCE_CONTINUE;
}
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

    gst_rtsp_server_set_content_length_limit(server, kMaxRequestBodyBytes);
    gst_rtsp_server_set_backlog(server, kListenBacklog);
    Door door;
    door.server = server;
    g_signal_connect(server, "client-connected", G_CALLBACK(onClientConnected), &door);

    GError* error = nullptr;
    door.socket = gst_rtsp_server_create_socket(server, nullptr, &error);
    if (!door.socket) {
        complain("cannot listen on " + args.bind + " port " + std::to_string(args.port) + ": " +
                 (error ? error->message : "unknown error"));
        g_clear_error(&error);
        g_object_unref(server);
        return kCameraError;
    }
    g_socket_set_blocking(door.socket, FALSE);
    startAccepting(&door);
    const guint sweep = g_timeout_add(kSweepMs, sweepClients, &door);

    // The port the socket is bound to (port 0 asks the system for one).
    int port = -1;
    if (GSocketAddress* local = g_socket_get_local_address(door.socket, nullptr)) {
        if (G_IS_INET_SOCKET_ADDRESS(local)) port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
        g_object_unref(local);
    }
    std::printf("serving %s%s (Ctrl-C ends)\n", urlOf(args.bind, port, args.path).c_str(),
                credentials ? " with digest authentication" : "");
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(kStopPollMs, pollStop, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);

    // In order: no new clients, every client and its session gone (the
    // last one stops the pipeline and with it the camera), then the server.
    stopAccepting(&door);
    g_source_remove(sweep);
    g_socket_close(door.socket, nullptr);
    g_object_unref(door.socket);
    gst_rtsp_server_client_filter(server, removeClient, nullptr);
    GstRTSPSessionPool* sessions = gst_rtsp_server_get_session_pool(server);
    gst_rtsp_session_pool_filter(sessions, removeSession, nullptr);
    g_object_unref(sessions);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_signal_handlers_disconnect_by_data(server, &door);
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
