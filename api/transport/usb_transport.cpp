// SPDX-License-Identifier: MIT
// Real cameras over USB through libusb-1.0.
//
// A camera is a device whose interface 0 is vendor-specific with a bulk IN
// endpoint and whose Microsoft OS descriptors give that interface the
// camera's device-interface GUID, or a device listed by vendor:product id in
// ZOL_USB_ID. Every device is probed once per connection; the verdict is kept
// while the same device stays plugged in. With a selection (usb:serial=SN,
// usb:path=BUS-PORT...) only the selected device is probed and opened: the
// others are told apart by what the kernel knows of them, never opened.
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "transport/transport.h"
#include "transport/usb_access.h"
#include "transport/usb_identity.h"
#include "transport/usb_probe.h"
#include "transport/usb_selection.h"

namespace zol::transport {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kControlTimeoutMs = 1000;  // one vendor request
constexpr auto kOpenRetry = 1s;               // a device we may not open is probed again after this
constexpr auto kInitRetry = 1s;               // libusb could not start (no USB in this system yet)
constexpr auto kHolderRecheck = 1s;           // how long the program holding a busy camera is taken as known
constexpr uint8_t kCameraInterface = usb::kCameraInterface;

// The libusb context; shared by the transport and every device it opened, so
// that it outlives the last transfer.
struct UsbContext {
    libusb_context* ctx = nullptr;
    ~UsbContext() {
        if (ctx) libusb_exit(ctx);
    }
};

// ---------------------------------------------------------------------------
// The open camera.

class UsbDevice final : public Device {
public:
    UsbDevice(std::shared_ptr<UsbContext> context, libusb_device_handle* handle, std::shared_ptr<int> openToken)
        : context_(std::move(context)),
          handle_(handle),
          openToken_(std::move(openToken)),
          transfer_(libusb_alloc_transfer(0)) {}

    ~UsbDevice() override {
        abortPipe(pipe_);
        libusb_release_interface(handle_, kCameraInterface);
        libusb_close(handle_);
        if (transfer_) libusb_free_transfer(transfer_);
    }

    bool querySpeed() override {
        // Linux knows the speed from enumeration; asking cannot fail while the handle exists.
        libusb_get_device_speed(libusb_get_device(handle_));
        return true;
    }

    bool queryInterface(std::vector<PipeInfo>* pipes) override {
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(libusb_get_device(handle_), &config) != 0 || !config) return false;
        const bool found = usb::cameraInterfacePipes(*config, pipes);
        libusb_free_config_descriptor(config);
        return found;
    }

    bool controlTransfer(const SetupPacket& s, uint8_t* data, uint32_t* transferred) override {
        if (transferred) *transferred = 0;
        if (s.wLength > 0 && !data) return false;
        const int r = libusb_control_transfer(handle_, s.bmRequestType, s.bRequest, s.wValue, s.wIndex, data, s.wLength,
                                              kControlTimeoutMs);
        if (r < 0) return false;
        if (transferred) *transferred = static_cast<uint32_t>(r);
        return true;
    }

    bool startBulkRead(uint8_t pipe, uint8_t* buffer, uint32_t size) override {
        if (!transfer_ || !buffer || !(pipe & LIBUSB_ENDPOINT_IN) || size > uint32_t(INT32_MAX)) return false;
        {
            std::lock_guard<std::mutex> lk(m_);
            if (read_ == Read::Pending) return false;
            read_ = Read::Pending;
            bytes_ = 0;
            completed_ = 0;
            pipe_ = pipe;
        }
        // No timeout of its own: the reader gives the read up (abortPipe) when it waited long enough.
        libusb_fill_bulk_transfer(transfer_, handle_, pipe, buffer, static_cast<int>(size), &UsbDevice::onTransfer,
                                  this, 0);
        if (libusb_submit_transfer(transfer_) != 0) {
            std::lock_guard<std::mutex> lk(m_);
            read_ = Read::Idle;
            return false;
        }
        return true;
    }

    ReadWait waitBulkRead(std::chrono::milliseconds timeout, uint32_t* bytes) override {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            {
                std::lock_guard<std::mutex> lk(m_);
                if (read_ != Read::Pending) {
                    // A finished read wins over a stop request, which it consumes.
                    interrupted_.store(false);
                    const Read r = read_;
                    read_ = Read::Idle;
                    if (r == Read::Done) {
                        if (bytes) *bytes = bytes_;
                        return ReadWait::Completed;
                    }
                    return ReadWait::Failed;
                }
            }
            if (interrupted_.exchange(false)) return ReadWait::Pending;
            const auto now = Clock::now();
            if (now >= deadline) return ReadWait::Pending;
            // Sleep in libusb's event handling until our transfer (or any
            // other event) completes, the time is up, or interruptWait().
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
            timeval tv{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
            const int r = libusb_handle_events_timeout_completed(context_->ctx, &tv, &completed_);
            if (r < 0 && r != LIBUSB_ERROR_INTERRUPTED && r != LIBUSB_ERROR_TIMEOUT) {
                // Event handling itself failed; do not turn that into a busy loop.
                std::this_thread::sleep_for(1ms);
            }
        }
    }

    void interruptWait() override {
        interrupted_.store(true);
        libusb_interrupt_event_handler(context_->ctx);
    }

    void abortPipe(uint8_t pipe) override {
        {
            std::lock_guard<std::mutex> lk(m_);
            if (read_ != Read::Pending || pipe != pipe_) {
                if (read_ != Read::Pending) read_ = Read::Idle;
                return;
            }
        }
        libusb_cancel_transfer(transfer_);
        // The buffer belongs to the transfer until its callback has run; libusb
        // always runs it for a cancelled (or meanwhile completed) transfer.
        for (;;) {
            {
                std::lock_guard<std::mutex> lk(m_);
                if (read_ != Read::Pending) {
                    read_ = Read::Idle;
                    return;
                }
            }
            timeval tv{0, 100000};
            const int r = libusb_handle_events_timeout_completed(context_->ctx, &tv, &completed_);
            if (r < 0 && r != LIBUSB_ERROR_INTERRUPTED && r != LIBUSB_ERROR_TIMEOUT) std::this_thread::sleep_for(1ms);
        }
    }

private:
    enum class Read { Idle, Pending, Done, Failed };

    static void LIBUSB_CALL onTransfer(libusb_transfer* t) {
        auto* self = static_cast<UsbDevice*>(t->user_data);
        std::lock_guard<std::mutex> lk(self->m_);
        if (t->status == LIBUSB_TRANSFER_COMPLETED) {
            self->read_ = Read::Done;
            self->bytes_ = static_cast<uint32_t>(std::max(t->actual_length, 0));
        } else {
            self->read_ = Read::Failed;
        }
        self->completed_ = 1;
    }

    std::shared_ptr<UsbContext> context_;
    libusb_device_handle* handle_;
    std::shared_ptr<int> openToken_;  // tells the transport this device is still open
    libusb_transfer* transfer_;

    std::mutex m_;
    Read read_ = Read::Idle;
    uint32_t bytes_ = 0;
    uint8_t pipe_ = 0;
    int completed_ = 0;  // libusb's completion flag for the event wait
    std::atomic<bool> interrupted_{false};
};

// ---------------------------------------------------------------------------
// Finding cameras.

enum class Verdict { Unknown, Camera, NotCamera, Retry, NotSelected };

// The device's node, as usbfs names it.
std::string deviceNode(libusb_device* dev) {
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(dev),
                  libusb_get_device_address(dev));
    return node;
}

struct SeenDevice {
    libusb_device* device = nullptr;  // referenced while cached
    usb::UsbPlace place;              // bus and port path from the root hub
    Verdict verdict = Verdict::Unknown;
    Clock::time_point retryAt{};
    bool deniedExplained = false;  // ZOL_DIAG: this connection's "may not open" was told
    bool inUseExplained = false;   // ZOL_DIAG: this connection's "in use by another program" was told
    bool denied = false;           // its last probe: this user may not open it
    long holder = 0;               // the program that had it when it was last found busy
    Clock::time_point holderFoundAt{};
};

class UsbTransport final : public Transport {
public:
    UsbTransport(std::vector<usb::UsbId> ids, usb::UsbSelection selection, bool diagnostics)
        : ids_(std::move(ids)), selection_(std::move(selection)), diagnostics_(diagnostics) {}

    ~UsbTransport() override {
        forgetAll();
        if (opened_) libusb_unref_device(opened_);
    }

    int presentCount() override {
        bool listed = false;
        const std::vector<libusb_device*> cameras = scan(&listed);
        // When the device list cannot be had this once, nothing has changed
        // as far as we know: an open camera is not closed for that.
        if (!listed && context_) return lastCount_;
        // The camera we opened is gone while another one is present: report
        // none, so that the library closes the dead one and opens the next.
        if (opened_ && !openToken_.expired() && std::find(cameras.begin(), cameras.end(), opened_) == cameras.end())
            lastCount_ = 0;
        else
            lastCount_ = static_cast<int>(cameras.size());
        return lastCount_;
    }

    OpenResult openFirst(std::unique_ptr<Device>* device, std::string* path) override {
        reason_ = {};
        const std::vector<libusb_device*> cameras = scan();
        if (cameras.empty()) noteDenied();
        if (cameras.empty() || !device) return OpenResult::NoCamera;
        libusb_device* dev = cameras.front();  // only the first camera is ever opened
        libusb_device_handle* handle = nullptr;
        const int opened = libusb_open(dev, &handle);
        if (opened != 0 || !handle) {
            if (opened == LIBUSB_ERROR_ACCESS) {
                reason_ = {NoCameraCode::Denied, withoutFinalNewline(deniedAccessAdvice(dev))};
                explainDenied(dev);
            }
            return OpenResult::NoCamera;
        }
        const int claimed = libusb_claim_interface(handle, kCameraInterface);
        if (claimed != 0) {
            libusb_close(handle);
            if (claimed == LIBUSB_ERROR_BUSY) {
                reason_ = {NoCameraCode::InUse, cameraInUseMessage(holderOf(dev))};
                explainInUse(dev);
            }
            // In use by another program (or not ours to take): try again later.
            return claimed == LIBUSB_ERROR_BUSY || claimed == LIBUSB_ERROR_ACCESS || claimed == LIBUSB_ERROR_NO_DEVICE
                       ? OpenResult::NoCamera
                       : OpenResult::SetupFailed;
        }
        auto token = std::make_shared<int>(0);
        if (SeenDevice* seen = seenOf(dev)) seen->holder = 0;
        if (opened_) libusb_unref_device(opened_);
        opened_ = libusb_ref_device(dev);
        openToken_ = token;
        if (path) *path = deviceNode(dev);
        *device = std::make_unique<UsbDevice>(context_, handle, std::move(token));
        return OpenResult::Opened;
    }

    NoCameraReason whyNoCamera() const override { return reason_; }

    // The cameras present now, in the order openFirst tries them; false when
    // the device list cannot be had.
    bool list(std::vector<CameraListing>* cameras) {
        bool listed = false;
        const std::vector<libusb_device*> found = scan(&listed);
        for (libusb_device* dev : found) {
            const auto seen = seen_.find({libusb_get_bus_number(dev), libusb_get_device_address(dev)});
            if (seen == seen_.end()) continue;
            const usb::UsbPlace& place = seen->second.place;
            cameras->push_back({usb::serialNumberOf(place).value_or(""), usb::placeName(place)});
        }
        return listed;
    }

private:
    bool ensureContext() {
        if (context_) return true;
        const auto now = Clock::now();
        if (now < nextInit_) return false;
        nextInit_ = now + kInitRetry;
        libusb_context* ctx = nullptr;
        if (libusb_init(&ctx) != 0 || !ctx) return false;
        context_ = std::make_shared<UsbContext>();
        context_->ctx = ctx;
        return true;
    }

    void forgetAll() {
        for (auto& [key, seen] : seen_) libusb_unref_device(seen.device);
        seen_.clear();
    }

    static std::string withoutFinalNewline(std::string text) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    SeenDevice* seenOf(libusb_device* dev) {
        auto seen = seen_.find({libusb_get_bus_number(dev), libusb_get_device_address(dev)});
        return seen == seen_.end() || seen->second.device != dev ? nullptr : &seen->second;
    }

    // The program that holds busy `dev`: looked for in /proc at most once a
    // second while it stays busy, not at every try.
    long holderOf(libusb_device* dev) {
        SeenDevice* seen = seenOf(dev);
        if (!seen) return processHolding(deviceNode(dev));
        const auto now = Clock::now();
        if (seen->holder == 0 || now >= seen->holderFoundAt + kHolderRecheck) {
            seen->holder = processHolding(deviceNode(dev));
            if (seen->holder == 0) seen->holder = -1;  // looked for, not found
            seen->holderFoundAt = now;
        }
        return seen->holder;
    }

    // No camera to open: a device this user may not open may be it.
    void noteDenied() {
        for (const auto& [key, seen] : seen_)
            if (seen.denied && seen.verdict == Verdict::Retry) {
                reason_ = {NoCameraCode::Denied, withoutFinalNewline(deniedAccessAdvice(seen.device))};
                return;
            }
    }

    // With ZOL_DIAG: tells once per connection that this user may not open `dev`.
    void explainDenied(libusb_device* dev) {
        if (!diagnostics_) return;
        auto seen = seen_.find({libusb_get_bus_number(dev), libusb_get_device_address(dev)});
        if (seen == seen_.end() || seen->second.device != dev || seen->second.deniedExplained) return;
        seen->second.deniedExplained = true;
        std::fprintf(stderr, "ZOL_API: %s", deniedAccessAdvice(dev).c_str());
    }

    // With ZOL_DIAG: tells once per connection that another program holds `dev`.
    void explainInUse(libusb_device* dev) {
        if (!diagnostics_) return;
        auto seen = seen_.find({libusb_get_bus_number(dev), libusb_get_device_address(dev)});
        if (seen == seen_.end() || seen->second.device != dev || seen->second.inUseExplained) return;
        seen->second.inUseExplained = true;
        std::fprintf(stderr, "ZOL_API: %s\n", reason_.text.c_str());
    }

    // *denied: the device may be the camera, but this user may not open it.
    Verdict probe(libusb_device* dev, bool* denied) const {
        *denied = false;
        if (usb::listedById(dev, ids_)) return Verdict::Camera;
        if (!usb::hasCameraInterface(dev)) return Verdict::NotCamera;
        libusb_device_handle* h = nullptr;
        // Not permitted (yet: udev may still be setting the node up), node not
        // there yet, or out of resources: ask again later. A device that is
        // really gone leaves the list by itself.
        const int opened = libusb_open(dev, &h);
        if (opened != 0 || !h) {
            *denied = opened == LIBUSB_ERROR_ACCESS;
            return Verdict::Retry;
        }
        const bool camera = usb::announcesCameraGuid(h);
        libusb_close(h);
        return camera ? Verdict::Camera : Verdict::NotCamera;
    }

    // The present cameras in a stable order: bus, then port path.
    std::vector<libusb_device*> scan(bool* listed = nullptr) {
        std::vector<libusb_device*> cameras;
        if (listed) *listed = false;
        if (!ensureContext()) return cameras;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context_->ctx, &list);
        if (n < 0 || !list) return cameras;
        if (listed) *listed = true;

        std::map<std::pair<uint8_t, uint8_t>, SeenDevice> now;
        std::vector<libusb_device*> deniedNow;
        const auto time = Clock::now();
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device* dev = list[i];
            const std::pair<uint8_t, uint8_t> key{libusb_get_bus_number(dev), libusb_get_device_address(dev)};
            SeenDevice entry;
            auto old = seen_.find(key);
            if (old != seen_.end() && old->second.device == dev) {
                entry = old->second;  // the same connection: keep its verdict
                seen_.erase(old);
            } else {
                entry.device = libusb_ref_device(dev);
                entry.place.bus = key.first;
                uint8_t ports[8];
                const int depth = libusb_get_port_numbers(dev, ports, sizeof ports);
                if (depth > 0) entry.place.ports.assign(ports, ports + depth);
                // Decided once per connection, before anything would open it.
                if (!usb::isSelected(selection_, entry.place)) entry.verdict = Verdict::NotSelected;
            }
            bool denied = false;
            if (entry.verdict == Verdict::Unknown || (entry.verdict == Verdict::Retry && time >= entry.retryAt)) {
                entry.verdict = probe(dev, &denied);
                entry.denied = denied;
                if (entry.verdict == Verdict::Retry) entry.retryAt = time + kOpenRetry;
            }
            if (denied) deniedNow.push_back(dev);
            now.emplace(key, std::move(entry));
        }
        forgetAll();  // devices no longer listed
        seen_ = std::move(now);
        for (libusb_device* dev : deniedNow) explainDenied(dev);
        libusb_free_device_list(list, 1);

        std::vector<std::pair<std::pair<uint8_t, std::vector<uint8_t>>, libusb_device*>> ordered;
        for (const auto& [key, seen] : seen_)
            if (seen.verdict == Verdict::Camera) ordered.push_back({{key.first, seen.place.ports}, seen.device});
        std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& o : ordered) cameras.push_back(o.second);
        return cameras;
    }

    std::vector<usb::UsbId> ids_;
    usb::UsbSelection selection_;
    bool diagnostics_;
    std::shared_ptr<UsbContext> context_;
    Clock::time_point nextInit_{};
    std::map<std::pair<uint8_t, uint8_t>, SeenDevice> seen_;
    libusb_device* opened_ = nullptr;  // the device of the last successful open
    std::weak_ptr<int> openToken_;     // alive while that device is open
    int lastCount_ = 0;
    NoCameraReason reason_;  // of the last openFirst
};

}  // namespace

namespace {

// `selection`: "" or "usb" (the first camera found), or "usb:" and what picks one.
std::unique_ptr<UsbTransport> usbTransport(const std::string& selection, std::string* error) {
    usb::UsbSelection chosen;
    if (selection.rfind("usb:", 0) == 0 && !usb::parseUsbSelection(selection.substr(4), &chosen, error))
        return nullptr;
    std::vector<usb::UsbId> ids;
    const char* listed = std::getenv("ZOL_USB_ID");
    if (listed && !usb::parseUsbIds(listed, &ids, error)) return nullptr;
    return std::make_unique<UsbTransport>(std::move(ids), std::move(chosen), diagnosticsWanted());
}

}  // namespace

std::unique_ptr<Transport> makeUsbTransport(const std::string& selection, std::string* error) {
    return usbTransport(selection, error);
}

bool listUsbCameras(std::vector<CameraListing>* cameras, std::string* error) {
    std::unique_ptr<UsbTransport> usb = usbTransport("", error);
    if (!usb) return false;
    usb->list(cameras);
    return true;
}

}  // namespace zol::transport
