// SPDX-License-Identifier: MIT
// Simulated USB devices on a umockdev testbed (see usb_testbed.h).
//
// The handler runs on umockdev's own thread and answers every request at
// once. It works on the client's memory directly: the client is this very
// process, so the URB and its buffer are ordinary pointers, and a frame read
// lands straight in the caller's buffer as it would by DMA.
//
// The device node is a FIFO instead of umockdev's regular file, so that
// poll() on it reports "ready" only while a completed URB waits to be reaped
// (as usbfs does); a regular file is always ready and libusb would spin.
#include "usb_testbed.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>

#include "camera.h"

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdarg>

// libusb's usbfs requests reach the handler over umockdev's socket, which the
// thread sanitizer cannot see through. An ioctl orders memory the way the
// kernel would: what the caller wrote before it is visible to the handler,
// and what the handler (or the camera, for a frame) wrote before answering is
// visible to the caller afterwards.
namespace usbsim {
// Only the address matters: it is the one sync object on which both sides release and acquire. Its
// value is never read or written.
char systemCallOrder;
}
// Defined in the program itself, this ioctl is found before those of the shared libraries, so
// libusb's calls pass through it on their way to umockdev.
extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    using Next = int (*)(int, unsigned long, ...);
    // RTLD_NEXT skips this definition and finds the following one in library order; a plain lookup
    // could return this function and recurse without end.
    static const Next next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "ioctl"));
    // This release pairs with the acquire in USBSIM_HANDLER_ENTER, and the acquire after the call
    // pairs with the release in USBSIM_HANDLER_LEAVE. Dropping either one brings back false race
    // reports for that direction.
    __tsan_release(&usbsim::systemCallOrder);
    const int r = next(fd, request, arg);
    __tsan_acquire(&usbsim::systemCallOrder);
    return r;
}
#define USBSIM_HANDLER_ENTER() __tsan_acquire(&usbsim::systemCallOrder)
#define USBSIM_HANDLER_LEAVE() __tsan_release(&usbsim::systemCallOrder)
#else
#define USBSIM_HANDLER_ENTER() (void)0
#define USBSIM_HANDLER_LEAVE() (void)0
#endif

namespace usbsim {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace desc;

// The path depends on the port alone, so a device plugged in again returns at the same sysfs path
// although its address and node are new.
std::string sysPathFor(int port) { return "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port); }

}  // namespace

// ---------------------------------------------------------------------------

Testbed& Testbed::get() {
    // The object is never deleted, so the exit handler registered in the constructor can still
    // call get() and release the GObject.
    static Testbed* bed = new Testbed();
    return *bed;
}

Testbed::Testbed() {
    UMockdevTestbed* tb = umockdev_testbed_new();
    testbed_ = tb;
    gchar* root = umockdev_testbed_get_root_dir(tb);
    root_ = root;
    g_free(root);
    // The root hub: libusb needs a populated usbfs directory from its start on.
    const std::string record =
        "P: /devices/pci0000:00/0000:00:14.0/usb1\n"
        "N: bus/usb/001/001\n"
        "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/bus/usb/001/001\n"
        "E: BUSNUM=001\nE: DEVNUM=001\n"
        "A: busnum=1\nA: devnum=1\nA: speed=480\nA: bConfigurationValue=1\nA: dev=189:0\n"
        "H: descriptors=" +
        hex(hubDescriptors()) + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(tb, record.c_str(), &error)) {
        std::fprintf(stderr, "usbsim: cannot add the root hub: %s\n", error ? error->message : "?");
        std::abort();
    }
    std::atexit([] { g_object_unref(static_cast<UMockdevTestbed*>(Testbed::get().testbed_)); });
}

// Addresses run from 2 to 127, as 1 belongs to the root hub. The first call returns 2, and the
// call after 127 starts again at 2.
uint8_t Testbed::nextAddress() {
    std::lock_guard<std::mutex> lk(m_);
    address_ = address_ >= 127 ? 2 : uint8_t(address_ + 1);
    return address_;
}

// ---------------------------------------------------------------------------
// One connection: from plug() to unplug(), with its own address, device node
// and handler. It outlives the unplug as long as a client still holds the
// node open (umockdev keeps the handler alive), answering ENODEV.

struct SimulatedDevice::Connection : std::enable_shared_from_this<Connection> {
    DeviceModel model;
    camsim::Camera* camera = nullptr;
    uint64_t camConnection = 0;
    // Shared with the SimulatedDevice, so a claim held elsewhere lasts across unplug and plug.
    std::shared_ptr<std::atomic<bool>> claimBusy;
    uint8_t address = 0;
    std::string sysPath, node, nodeFile;
    int fifo = -1;
    UMockdevIoctlBase* handler = nullptr;
    Traffic traffic;

    // Guards gone, busy, ready, inflight, done and vendorLog. It is never held during a call into
    // the camera, because a read's completion comes back through readDone, which takes it.
    std::mutex m;
    // Notified whenever busy drops; disconnect() waits on it.
    std::condition_variable idle;
    bool gone = false;
    int busy = 0;  // handler calls into the camera in progress
    // True matches a newly made FIFO, which is empty and therefore writable. plug() then fills it
    // to reach "nothing to reap".
    bool ready = true;
    struct Pending {
        usbdevfs_urb* urb;
        bool discard;
    };
    // Holds bulk reads only, since control requests complete within submit(). A URB is either here
    // or in done, and leaving this list is what entitles one code path to complete it.
    std::vector<Pending> inflight;
    std::deque<usbdevfs_urb*> done;
    std::vector<Bytes> vendorLog;

    ~Connection() {
        if (fifo >= 0) close(fifo);
    }

    // poll() on the node reports POLLOUT while the FIFO has room: a full FIFO
    // means "nothing to reap".
    void setReadyLocked(bool r) {
        // Caller holds m. One read of 4096 bytes makes enough room for POLLOUT. In the other
        // direction the descriptor is non-blocking, so writing goes on until the FIFO is full and
        // write fails. The ready flag skips both when nothing changes.
        char buf[4096];
        if (r && !ready) {
            ssize_t n = read(fifo, buf, sizeof buf);
            (void)n;
            ready = true;
        } else if (!r && ready) {
            std::memset(buf, 0, sizeof buf);
            while (write(fifo, buf, sizeof buf) > 0) {}
            ready = false;
        }
    }

    // Caller holds m and has already taken the URB out of inflight, or never put it there, or
    // clears the list right after. Status and length are set before the URB can be reaped.
    void completeLocked(usbdevfs_urb* urb, int status, int length) {
        urb->status = status;
        urb->actual_length = length;
        done.push_back(urb);
        setReadyLocked(true);
    }

    // A control request this device answers itself. False = stall.
    bool standardRequest(const uint8_t* setup, uint8_t* data, uint32_t* n) {
        // Multi-byte setup fields are little-endian: setup[2] = 0x02 and setup[3] = 0x03 give
        // value 0x0302, which below means descriptor type 3, index 2.
        const uint8_t type = setup[0], request = setup[1];
        const uint16_t value = uint16_t(setup[2] | setup[3] << 8), index = uint16_t(setup[4] | setup[5] << 8),
                       length = uint16_t(setup[6] | setup[7] << 8);
        const bool garbled = model.fault == Fault::GarbageDescriptors;
        Bytes answer;
        if (type == 0x80 && request == 6) {
            const uint8_t dt = uint8_t(value >> 8), di = uint8_t(value);
            if (dt == 1) {
                answer = deviceDescriptor(model);
            } else if (dt == 2) {
                answer = configDescriptor(model);
            } else if (dt == 3 && di == 0xEE) {
                // Counted before the identity is looked at, so a test sees that the host asked
                // even when the device stalls.
                ++traffic.msOs10Requests;
                if (garbled)
                    answer = msOs10String();  // honest signature; its properties lie
                else if (model.identity == Identity::MsOs10)
                    answer = msOs10String();
                else
                    return false;
            } else if (dt == 3) {
                answer = stringDescriptor(model, di);
                // An empty descriptor means that there is no string with this index.
                if (answer.empty()) return false;
            } else if (dt == 0x0F) {
                ++traffic.bosRequests;
                if (garbled) {
                    // Platform capability that claims more than there is, then an
                    // MS OS 2.0 one pointing at a garbage set of 0xFFFF bytes.
                    answer = {5,    0x0F, 0xFF, 0xFF, 3,    3,    0x10,
                              0x05, 28,   0x10, 0x05, 0,    0xDF, 0x60,
                              0xDD, 0xD8, 0x89, 0x45, 0xC7, 0x4C, 0x9C,
                              0xD2, 0x65, 0x9D, 0x9E, 0x64, 0x8A, 0x9F,
                              0,    0,    3,    6,    0xFF, 0xFF, kMsOs20VendorCode,
                              0,    0xFF, 0x10, 0x05};
                } else if (model.identity == Identity::MsOs20) {
                    answer = bosDescriptor(model);
                } else {
                    return false;
                }
            } else {
                return false;
            }
        } else if (type == 0x00 && request == 9) {
            answer = {};
        } else if (type == 0x80 && request == 8) {
            // The same configuration value as in the sysfs record that plug() writes.
            answer = {1};
        } else if (type == 0xC0 && request == kMsOs20VendorCode && index == 7 &&
                   (garbled || model.identity == Identity::MsOs20)) {
            answer = garbled
                         ? garbage({10, 0, 0, 0, 0, 0, 3, 6, 0xFF, 0xFF, 0, 0, 4, 0, 0x40, 0, 4, 0, 7, 0, 0xFF, 0xFF},
                                   300, 7)
                         : msOs20Set(model);
        } else if ((type == 0xC1 || type == 0xC0) && request == kMsOs10VendorCode && index == 5 && (value >> 8) == 0 &&
                   (garbled || model.identity == Identity::MsOs10)) {
            answer = garbled ? garbage({0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 5, 0, 0xFF, 0xFF,
                                        0xF0, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0xFF, 0xFF},
                                       200, 11)
                             : msOs10Properties(model);
        } else {
            return false;
        }
        // The host gets no more than it asked for: with length 9 and an 18-byte answer, 9 bytes
        // are copied and reported. An OUT request counts as fully taken.
        const uint32_t count = std::min<uint32_t>(length, uint32_t(answer.size()));
        if (type & 0x80) std::memcpy(data, answer.data(), count);
        *n = (type & 0x80) ? count : length;
        return true;
    }

    // The return value tells only whether the URB was accepted. A stall is therefore not an error
    // here: submit() returns 0 and the URB completes with -EPIPE, to be found by reap().
    int submit(usbdevfs_urb* urb) {
        if (!urb) return -EFAULT;
        {
            std::lock_guard<std::mutex> lk(m);
            if (gone) return -ENODEV;
        }
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            // A control buffer holds the 8 setup bytes followed by the data, so the size must be
            // checked before the length field is read.
            if (urb->buffer_length < 8 || !urb->buffer) return -EINVAL;
            auto* setup = static_cast<uint8_t*>(urb->buffer);
            const uint16_t length = uint16_t(setup[6] | setup[7] << 8);
            // Keeps the answer within the client's buffer: length 64 needs a buffer of at least 72
            // bytes.
            if (8 + int(length) > urb->buffer_length) return -EINVAL;
            // Only device-level vendor requests in this range go to the camera. Other vendor
            // codes, such as those for the Microsoft descriptors, fall through to
            // standardRequest().
            const bool vendor = (setup[0] == 0x40 || setup[0] == 0xC0) && setup[1] >= 0x10 && setup[1] <= 0x19;
            bool ok = false;
            uint32_t n = 0;
            // Tested first, so a stalled vendor request is neither counted nor logged and never
            // reaches the camera.
            if (model.fault == Fault::StallEverything) {
                ok = false;
            } else if (vendor) {
                ++traffic.vendorRequests;
                {
                    // The cable may have been pulled since the first check. Testing gone and
                    // raising busy under one lock makes disconnect() either refuse this request or
                    // wait for it, so camera stays valid during the call below.
                    std::lock_guard<std::mutex> lk(m);
                    if (gone) return -ENODEV;
                    ++busy;
                    // An IN request is logged as its 8 setup bytes alone, since its data area is
                    // not filled yet. An OUT request with length 4 gives 12 bytes.
                    Bytes seen(setup, setup + 8 + ((setup[0] & 0x80) ? 0 : length));
                    vendorLog.push_back(std::move(seen));
                }
                const camsim::Setup s{setup[0], setup[1], uint16_t(setup[2] | setup[3] << 8),
                                      uint16_t(setup[4] | setup[5] << 8), length};
                ok = camera && camera->control(camConnection, s, setup + 8, &n);
                // For OUT data the length reported is what the host sent, whatever the camera left
                // in n.
                if (ok && !(setup[0] & 0x80)) n = length;
                std::lock_guard<std::mutex> lk(m);
                --busy;
                idle.notify_all();
            } else {
                ok = standardRequest(setup, setup + 8, &n);
            }
            // An unplug may have finished by now. The URB is queued all the same, as reap() hands
            // out completed URBs before it reports ENODEV.
            std::lock_guard<std::mutex> lk(m);
            completeLocked(urb, ok ? 0 : -EPIPE, ok ? int(n) : 0);
            return 0;
        }
        // The only data endpoint is bulk IN endpoint 1 (0x81).
        if (urb->type != USBDEVFS_URB_TYPE_BULK || urb->endpoint != 0x81) return -EINVAL;
        ++traffic.bulkSubmitted;
        std::unique_lock<std::mutex> lk(m);
        if (gone) return -ENODEV;
        if (model.fault == Fault::StallEverything) {
            completeLocked(urb, -EPIPE, 0);
            return 0;
        }
        // Listed before the camera hears of it, because the read may complete before submitRead
        // returns and readDone() ignores a URB it cannot find.
        inflight.push_back({urb, false});
        // The URB then stays pending until it is discarded or the device is unplugged.
        if (!camera) return 0;  // a device that never sends anything
        ++busy;
        // A completion run from within submitRead takes m and would deadlock if it were still
        // held. The raised busy count keeps disconnect() from clearing camera meanwhile.
        lk.unlock();
        // The callback must not keep the connection alive; if it comes after the connection has
        // been destroyed, lock() fails and the URB is left alone.
        std::weak_ptr<Connection> weak = shared_from_this();
        const bool started = camera->submitRead(camConnection, static_cast<uint8_t*>(urb->buffer),
                                                uint32_t(urb->buffer_length), [weak, urb](bool ok, uint32_t bytes) {
                                                    if (auto c = weak.lock()) c->readDone(urb, ok, bytes);
                                                });
        lk.lock();
        --busy;
        idle.notify_all();
        // The submission itself fails, so the URB is taken back without a completion.
        if (!started) {
            inflight.erase(
                std::remove_if(inflight.begin(), inflight.end(), [urb](const Pending& p) { return p.urb == urb; }),
                inflight.end());
            return -ENODEV;
        }
        return 0;
    }

    void readDone(usbdevfs_urb* urb, bool ok, uint32_t bytes) {
        std::lock_guard<std::mutex> lk(m);
        auto it = std::find_if(inflight.begin(), inflight.end(), [urb](const Pending& p) { return p.urb == urb; });
        // Already ended by discard() or disconnect(). Completing it again would queue the same URB
        // twice.
        if (it == inflight.end()) return;
        // Success wins even over a requested discard, so a frame that arrived just in time is
        // delivered. A failed read reports the client's own discard first, then the unplug, and
        // otherwise a protocol error.
        const int status = ok ? 0 : it->discard ? -ENOENT : gone ? -ESHUTDOWN : -EPROTO;
        inflight.erase(it);
        completeLocked(urb, status, ok ? int(bytes) : 0);
    }

    int discard(usbdevfs_urb* urb) {
        camsim::Camera* cam;
        {
            std::lock_guard<std::mutex> lk(m);
            if (gone) return -ENODEV;  // the unplug ends every pending URB itself
            auto it = std::find_if(inflight.begin(), inflight.end(), [urb](const Pending& p) { return p.urb == urb; });
            if (it == inflight.end()) return -EINVAL;  // already completed
            // Marked before cancelRead, whose completion may run readDone() at once and picks
            // -ENOENT by this mark.
            it->discard = true;
            ++busy;
            cam = camera;
        }
        ++traffic.discarded;
        // When cancelRead returns, the camera no longer touches the buffer and
        // its completion has run or never will.
        if (cam) cam->cancelRead();
        std::lock_guard<std::mutex> lk(m);
        --busy;
        idle.notify_all();
        // The list is searched again because the lock was released. If readDone() ran, the URB is
        // gone from it and already queued; otherwise it is completed here. In both cases the
        // client reaps it exactly once.
        auto it = std::find_if(inflight.begin(), inflight.end(), [urb](const Pending& p) { return p.urb == urb; });
        if (it != inflight.end()) {
            inflight.erase(it);
            completeLocked(urb, -ENOENT, 0);
        }
        return 0;
    }

    // URBs come out in the order they completed, one for each call. The node stops polling as
    // ready once the last is taken, and ENODEV appears only after the queue is empty.
    int reap(void** out) {
        if (!out) return -EFAULT;
        std::lock_guard<std::mutex> lk(m);
        if (!done.empty()) {
            *out = done.front();
            done.pop_front();
            if (done.empty()) setReadyLocked(false);
            return 0;
        }
        setReadyLocked(false);
        return gone ? -ENODEV : -EAGAIN;
    }

    // Returns zero or a positive result on success and a negative errno on failure; onIoctl()
    // turns this into the form umockdev expects.
    long handle(unsigned long request, void* arg) {
        auto alive = [this]() {
            std::lock_guard<std::mutex> lk(m);
            return !gone;
        };
        switch (request) {
        case USBDEVFS_SUBMITURB: return submit(static_cast<usbdevfs_urb*>(arg));
        case USBDEVFS_REAPURBNDELAY: return reap(static_cast<void**>(arg));
        case USBDEVFS_DISCARDURB: return discard(static_cast<usbdevfs_urb*>(arg));
        case USBDEVFS_GET_CAPABILITIES:
            if (!alive()) return -ENODEV;
            ++traffic.opens;
            *static_cast<uint32_t*>(arg) = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                           USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER;
            return 0;
        case USBDEVFS_CLAIMINTERFACE:
            if (!alive()) return -ENODEV;
            // Counted before the checks, so refused claims show up in the traffic too.
            ++traffic.claimAttempts;
            // The device has interface 0 and no other.
            if (*static_cast<unsigned*>(arg) != 0) return -EINVAL;
            if (claimBusy && claimBusy->load()) return -EBUSY;
            return 0;
        // These requests have no effect on the simulated state: pending URBs stay pending, even on
        // a reset.
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET: return alive() ? 0 : -ENODEV;
        // ENODATA is how usbfs says that no kernel driver is bound to the interface.
        case USBDEVFS_GETDRIVER: return alive() ? -ENODATA : -ENODEV;
        case USBDEVFS_GET_SPEED: return alive() ? 3 /* high speed */ : -ENODEV;
        default: return -ENOTTY;
        }
    }

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
        // The holder that plug() attached to the signal; it keeps the connection alive for as long
        // as the handler can be called.
        auto& self = **static_cast<std::shared_ptr<Connection>*>(user);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        // The ioctl's argument is a pointer, and data holds its value. It can be followed directly
        // since client and handler share one address space. Without enough data it becomes null,
        // which submit() and reap() answer with EFAULT.
        void* p = arg && arg->data_len >= int(sizeof(void*)) ? *reinterpret_cast<void**>(arg->data) : nullptr;
        USBSIM_HANDLER_ENTER();
        const long r = self.handle(umockdev_ioctl_client_get_request(client), p);
        USBSIM_HANDLER_LEAVE();
        if (r < 0)
            umockdev_ioctl_client_complete(client, -1, int(-r));
        else
            umockdev_ioctl_client_complete(client, r, 0);
        return TRUE;
    }

    // Pulls the cable: pending URBs end with -ESHUTDOWN, later requests ENODEV.
    void disconnect() {
        bool pendingRead;
        {
            std::unique_lock<std::mutex> lk(m);
            if (gone) return;
            // Set before waiting, so no new call into the camera can begin while the running ones
            // finish. The wait releases m, which those calls need to lower busy.
            gone = true;
            idle.wait(lk, [this] { return busy == 0; });
            pendingRead = !inflight.empty();
        }
        // Called without m, because it may run readDone(). With gone already set, such reads end
        // with -ESHUTDOWN.
        if (camera && pendingRead) camera->cancelRead();
        {
            std::lock_guard<std::mutex> lk(m);
            // Ends whatever the camera did not complete, including the reads of a device without a
            // camera. Only then are the "remove" event sent and the node deleted.
            for (auto& p : inflight) completeLocked(p.urb, -ESHUTDOWN, 0);
            inflight.clear();
            camera = nullptr;
        }
        auto* tb = static_cast<UMockdevTestbed*>(Testbed::get().raw());
        umockdev_testbed_uevent(tb, sysPath.c_str(), "remove");
        umockdev_testbed_remove_device(tb, sysPath.c_str());
        unlink(nodeFile.c_str());
        // Device addresses come round again: leave nothing of this one behind.
        std::string nodeLink = node.substr(5);
        // For "/dev/bus/usb/001/005" the link is named "bus_usb_001_005".
        std::replace(nodeLink.begin(), nodeLink.end(), '/', '_');
        const std::string root = Testbed::get().root();
        unlink((root + "/dev/.node/" + nodeLink).c_str());
        // The minor number is the address less one, as in the record from plug(): address 5 is
        // 189:4.
        unlink((root + "/sys/dev/char/189:" + std::to_string(address - 1)).c_str());
    }
};

SimulatedDevice::SimulatedDevice(DeviceModel model, camsim::Camera* camera)
    : model_(std::move(model)), camera_(camera), claimBusy_(std::make_shared<std::atomic<bool>>(false)) {}

SimulatedDevice::~SimulatedDevice() {
    // Must come before m_ is taken, since unplug() locks it too. It also moves the current
    // connection to past_, so the loop below covers it.
    unplug();
    auto* tb = static_cast<UMockdevTestbed*>(Testbed::get().raw());
    std::lock_guard<std::mutex> lk(m_);
    for (auto& c : past_) {
        umockdev_testbed_detach_ioctl(tb, c->node.c_str(), nullptr);
        // umockdev keeps the handler (and with it the connection) while a
        // client still has the node open.
        g_object_unref(c->handler);
    }
    past_.clear();
}

// Does nothing when already plugged in. m_ is held to the end, so plugged() and the other queries
// never see a half-built connection.
void SimulatedDevice::plug() {
    std::lock_guard<std::mutex> lk(m_);
    if (current_) return;
    Testbed& bed = Testbed::get();
    auto* tb = static_cast<UMockdevTestbed*>(bed.raw());
    auto c = std::make_shared<Connection>();
    c->model = model_;
    c->camera = camera_;
    // Each plug opens a new camera connection; PluggedCamera::follow() uses its number to notice
    // that the camera has reconnected.
    c->camConnection = camera_ ? camera_->openConnection() : 0;
    c->claimBusy = claimBusy_;
    c->address = bed.nextAddress();
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03u", c->address);
    c->node = node;
    c->nodeFile = bed.root() + node;
    c->sysPath = sysPathFor(model_.port);

    // The node and its handler come first: whoever finds the device in sysfs
    // (a scan, or the "add" uevent) must be able to open it at once.
    const std::string nodeDir = c->nodeFile.substr(0, c->nodeFile.rfind('/'));
    g_mkdir_with_parents(nodeDir.c_str(), 0755);
    // Addresses are reused after 127, and mkfifo fails if the path exists.
    unlink(c->nodeFile.c_str());
    // With O_RDWR the open does not wait for a peer, and the connection can both fill and drain
    // the FIFO through one descriptor.
    if (mkfifo(c->nodeFile.c_str(), 0666) != 0 || (c->fifo = open(c->nodeFile.c_str(), O_RDWR | O_NONBLOCK)) < 0) {
        std::perror("usbsim: device node FIFO");
        std::abort();
    }
    c->setReadyLocked(false);
    GError* error = nullptr;
    c->handler = umockdev_ioctl_base_new();
    // A shared_ptr on the heap, owned by the signal connection: the function given below deletes
    // it when the handler goes away, which may be after this SimulatedDevice is destroyed.
    auto* holder = new std::shared_ptr<Connection>(c);
    g_signal_connect_data(
        c->handler, "handle-ioctl", G_CALLBACK(&Connection::onIoctl), holder,
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Connection>*>(data); }, GConnectFlags(0));
    if (!umockdev_testbed_attach_ioctl(tb, node, c->handler, &error)) {
        std::fprintf(stderr, "usbsim: cannot attach the handler of %s: %s\n", node, error ? error->message : "?");
        std::abort();
    }

    Bytes descriptors = deviceDescriptor(model_);
    Bytes config = configDescriptor(model_);
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    // Spoils only the sysfs attribute; standardRequest() still answers descriptor requests
    // correctly under this fault.
    if (model_.fault == Fault::GarbageSysfsDescriptors) descriptors = garbage({18, 1}, descriptors.size(), 5);
    char vid[8], pid[8];
    std::snprintf(vid, sizeof vid, "%04x", model_.vendorId);
    std::snprintf(pid, sizeof pid, "%04x", model_.productId);
    // substr(4) drops "/sys", as record paths start at "/devices". node + 17 skips
    // "/dev/bus/usb/001/", leaving "005" for address 5. The serial attribute is left out when the
    // model has none.
    const std::string record =
        "P: " + c->sysPath.substr(4) + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=" + node +
        "\nE: BUSNUM=001\nE: DEVNUM=" + std::string(node + 17) +
        "\nA: busnum=1\nA: devnum=" + std::to_string(c->address) + "\nA: devpath=" + std::to_string(model_.port) +
        "\nA: idVendor=" + vid + "\nA: idProduct=" + pid +
        (model_.serial.empty() ? std::string() : "\nA: serial=" + model_.serial) +
        "\nA: speed=480\nA: bConfigurationValue=1\nA: dev=189:" + std::to_string(c->address - 1) +
        "\nH: descriptors=" + hex(descriptors) + "\n";
    if (!umockdev_testbed_add_from_string(tb, record.c_str(), &error)) {
        std::fprintf(stderr, "usbsim: cannot add %s: %s\n", node, error ? error->message : "?");
        std::abort();
    }
    // Sent last, when the node, its handler and the sysfs entry are all in place.
    umockdev_testbed_uevent(tb, c->sysPath.c_str(), "add");
    current_ = c;
}

void SimulatedDevice::unplug() {
    std::shared_ptr<Connection> c;
    {
        // m_ covers only the hand-over. disconnect() may wait for the camera, and the queries
        // should not block on that. The connection stays in past_ for the destructor, which
        // detaches its handler.
        std::lock_guard<std::mutex> lk(m_);
        c = std::move(current_);
        current_.reset();
        if (c) past_.push_back(c);
    }
    if (c) c->disconnect();
}

bool SimulatedDevice::plugged() const {
    std::lock_guard<std::mutex> lk(m_);
    return current_ != nullptr;
}

// Takes effect at the next claim, on the current connection and on later ones.
void SimulatedDevice::setClaimedElsewhere(bool busy) { claimBusy_->store(busy); }

// The reference stays valid after an unplug, as past_ keeps the connection until the device is
// destroyed, but it goes on showing that old connection. Call again after a new plug().
const Traffic& SimulatedDevice::traffic() const {
    std::lock_guard<std::mutex> lk(m_);
    return current_ ? current_->traffic : idle_;
}

std::vector<std::vector<uint8_t>> SimulatedDevice::vendorRequestLog() const {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard<std::mutex> lk(m_);
        c = current_;
    }
    // The local shared_ptr keeps the connection alive, so its own mutex can be taken after m_ is
    // released.
    if (!c) return {};
    std::lock_guard<std::mutex> lk(c->m);
    return c->vendorLog;
}

std::string SimulatedDevice::node() const {
    std::lock_guard<std::mutex> lk(m_);
    return current_ ? current_->node : std::string();
}

uint64_t SimulatedDevice::cameraConnection() const {
    std::lock_guard<std::mutex> lk(m_);
    return current_ ? current_->camConnection : 0;
}

// ---------------------------------------------------------------------------

PluggedCamera::PluggedCamera(std::shared_ptr<camsim::Camera> camera, DeviceModel model)
    : camera_(std::move(camera)), device_(std::move(model), camera_.get()) {
    // Done before the thread starts, so a camera that is already present is plugged in when the
    // constructor returns.
    if (camera_->present()) device_.plug();
    follower_ = std::thread([this] { follow(); });
}

PluggedCamera::~PluggedCamera() {
    // The thread must have ended before the unplug, or it could plug the device in again.
    stop_.store(true);
    follower_.join();
    device_.unplug();
}

void PluggedCamera::follow() {
    pthread_setname_np(pthread_self(), "usbsim-follow");
    while (!stop_.load()) {
        const bool present = camera_->present();
        // Presence alone would miss a quick reconnect between two polls. The old connection number
        // gives it away: the device is unplugged here and plugged in again just below, with a new
        // address.
        if (present && device_.plugged() && !camera_->connected(device_.cameraConnection())) {
            device_.unplug();  // the camera went away and came back in between
        }
        if (present && !device_.plugged())
            device_.plug();
        else if (!present && device_.plugged())
            device_.unplug();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// ---------------------------------------------------------------------------

void runUnderUmockdev(int argc, char** argv) {
    (void)argc;
    const char* preload = std::getenv("LD_PRELOAD");
    // True in the re-run process, which is what ends the cycle of restarts.
    if (preload && std::strstr(preload, "libumockdev-preload")) return;
    // The dynamic loader reads LD_PRELOAD only at program start, hence the restart. Libraries
    // already listed are kept after this one.
    std::string value = "libumockdev-preload.so.0";
    if (preload && *preload) value += std::string(":") + preload;
    setenv("LD_PRELOAD", value.c_str(), 1);
    // A sanitizer runtime would insist on coming first in the library list.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asanOptions = asan && *asan ? std::string(asan) + ":" : std::string();
    asanOptions += "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
#if defined(__SANITIZE_THREAD__) && defined(USBSIM_TSAN_SUPPRESSIONS)
    const char* tsan = std::getenv("TSAN_OPTIONS");
    std::string tsanOptions = tsan && *tsan ? std::string(tsan) + " " : std::string();
    tsanOptions += "suppressions=" USBSIM_TSAN_SUPPRESSIONS;
    setenv("TSAN_OPTIONS", tsanOptions.c_str(), 1);
#endif
    // Runs the same binary with the same arguments in place of this process; it returns only on
    // failure.
    execv("/proc/self/exe", argv);
    std::perror("usbsim: cannot re-run under umockdev");
    std::exit(1);
}

void runUnderUmockdev() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, "libumockdev-preload")) return;
    std::string all;
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (f) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
        std::fclose(f);
    }
    std::vector<char*> argv;
    // Each argument ends with a NUL: "prog\0--x\0" gives starts at 0 and 5, and the next position,
    // 9, is the size and stops the loop. The pointers lead into all, which must not change from
    // here on.
    for (size_t at = 0; at < all.size(); at = all.find('\0', at) + 1) argv.push_back(&all[at]);
    argv.push_back(nullptr);
    // The count leaves out the closing null pointer that execv needs.
    runUnderUmockdev(int(argv.size()) - 1, argv.data());
}

}  // namespace usbsim
