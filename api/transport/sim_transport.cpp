// SPDX-License-Identifier: MIT
// The simulated-camera backend: the transport's devices talk to a camsim::Camera
// in the same process.
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <mutex>

#include "camera.h"
#include "transport/sim_transport.h"
#include "transport/transport.h"

namespace zol::transport {
namespace {

// Connects the transport interface to one camera object in the same process, which the transport
// and the devices it opens own jointly. openFirst asks the camera for a connection number and
// gives it to a new device, which passes it along with its control transfers and reads. A bulk
// read goes from startBulkRead through the camera's completion callback into a shared ReadState,
// where waitBulkRead picks up the result. That state moves from Idle to Pending, then to Done or
// Failed, and returns to Idle when a wait collects the result or abortPipe discards it.
constexpr uint8_t kBulkIn = 0x81;

// The state of the one outstanding bulk read, shared with the camera's
// completion callback (which may run after the device is gone).
struct ReadState {
    std::mutex m;
    std::condition_variable cv;
    enum { Idle, Pending, Done, Failed } state = Idle;
    uint32_t bytes = 0;
    bool interrupted = false;
    uint64_t generation = 0;  // which read a completion belongs to
};

class SimDevice final : public Device {
public:
    SimDevice(std::shared_ptr<camsim::Camera> cam, uint64_t connection)
        : cam_(std::move(cam)), connection_(connection), read_(std::make_shared<ReadState>()) {}

    // The buffer of a pending read belongs to the caller, so the read is cancelled before the
    // device goes away.
    ~SimDevice() override { abortPipe(kBulkIn); }

    bool querySpeed() override { return cam_->connected(connection_); }

    bool queryInterface(std::vector<PipeInfo>* pipes) override {
        if (!cam_->connected(connection_)) return false;
        if (pipes) *pipes = {PipeInfo{PipeType::Bulk, kBulkIn}};
        return true;
    }

    bool controlTransfer(const SetupPacket& s, uint8_t* data, uint32_t* transferred) override {
        camsim::Setup setup{s.bmRequestType, s.bRequest, s.wValue, s.wIndex, s.wLength};
        uint32_t n = 0;
        bool ok = cam_->control(connection_, setup, data, &n);
        if (transferred) *transferred = ok ? n : 0;
        return ok;
    }

    bool startBulkRead(uint8_t pipe, uint8_t* buffer, uint32_t size) override {
        if (pipe != kBulkIn || !buffer) return false;
        uint64_t generation;
        {
            std::lock_guard<std::mutex> lk(read_->m);
            // Only a pending read blocks a new one; a finished result that no wait has collected
            // is overwritten.
            if (read_->state == ReadState::Pending) return false;
            read_->state = ReadState::Pending;
            read_->bytes = 0;
            // The callback keeps this number to recognise its own read. If read 4 is aborted the
            // counter goes to 5 and the next start makes it 6, so a late completion carrying 4
            // changes nothing.
            generation = ++read_->generation;
        }
        std::weak_ptr<ReadState> weak = read_;
        // Pending is set before this call so that a completion arriving early is not dropped, and
        // the lock is already released because the callback takes the same mutex.
        bool started = cam_->submitRead(connection_, buffer, size, [weak, generation](bool ok, uint32_t bytes) {
            auto st = weak.lock();
            if (!st) return;
            {
                std::lock_guard<std::mutex> lk(st->m);
                if (st->generation != generation || st->state != ReadState::Pending) return;
                st->state = ok ? ReadState::Done : ReadState::Failed;
                st->bytes = ok ? bytes : 0;
            }
            st->cv.notify_all();
        });
        if (!started) {
            std::lock_guard<std::mutex> lk(read_->m);
            // Left at Pending, the state would make the next startBulkRead refuse.
            read_->state = ReadState::Idle;
        }
        return started;
    }

    ReadWait waitBulkRead(std::chrono::milliseconds timeout, uint32_t* bytes) override {
        std::unique_lock<std::mutex> lk(read_->m);
        // The condition is tested before sleeping, so a finished read or an interrupt latched
        // earlier ends the wait at once.
        read_->cv.wait_for(lk, timeout, [&] { return read_->state != ReadState::Pending || read_->interrupted; });
        // An interrupt is consumed by the wait it ends (or that finds the read over).
        read_->interrupted = false;
        // The state decides the answer, not what woke the thread: when a completion and an
        // interrupt coincide, the result is returned.
        switch (read_->state) {
        case ReadState::Done:
            if (bytes) *bytes = read_->bytes;
            // A result is handed out once; another wait without a new read returns Failed.
            read_->state = ReadState::Idle;
            return ReadWait::Completed;
        case ReadState::Pending: return ReadWait::Pending;
        case ReadState::Failed: read_->state = ReadState::Idle; return ReadWait::Failed;
        case ReadState::Idle:
        default: return ReadWait::Failed;  // no read outstanding
        }
    }

    void interruptWait() override {
        {
            std::lock_guard<std::mutex> lk(read_->m);
            read_->interrupted = true;
        }
        read_->cv.notify_all();
    }

    void abortPipe(uint8_t pipe) override {
        if (pipe != kBulkIn) return;
        bool pending;
        {
            std::lock_guard<std::mutex> lk(read_->m);
            // The state is only sampled here and the lock let go before cancelRead, because a
            // callback running during the cancel needs this mutex.
            pending = read_->state == ReadState::Pending;
        }
        // cancelRead returns only once the camera no longer touches the buffer.
        if (pending) cam_->cancelRead();
        {
            std::lock_guard<std::mutex> lk(read_->m);
            // Idle replaces whatever a completion stored during the cancel, and a thread still in
            // waitBulkRead wakes to it and returns Failed.
            read_->state = ReadState::Idle;
            ++read_->generation;
        }
        read_->cv.notify_all();
    }

private:
    std::shared_ptr<camsim::Camera> cam_;
    uint64_t connection_;
    std::shared_ptr<ReadState> read_;
};

class SimTransport final : public Transport {
public:
    // cam_ is declared before live_, so the camera exists when it is registered and is taken off
    // the live list before this transport lets go of it.
    explicit SimTransport(const camsim::Options& options)
        : cam_(std::make_shared<camsim::Camera>(options)), live_(cam_.get()), diagnostics_(diagnosticsWanted()) {}

    int presentCount() override { return cam_->present() ? 1 : 0; }

    OpenResult openFirst(std::unique_ptr<Device>* device, std::string* path) override {
        long inUseBy = 0;
        uint64_t connection = cam_->openConnection(&inUseBy);
        if (connection == 0) {
            // Cleared first, so that an absent camera does not keep the reason of an earlier
            // attempt.
            reason_ = {};
            if (inUseBy != 0) reason_ = {NoCameraCode::InUse, cameraInUseMessage(inUseBy)};
            // With diagnostics: said once each time another program has it.
            if (inUseBy != 0 && diagnostics_ && !inUseTold_)
                std::fprintf(stderr, "ZOL_API: %s\n", reason_.text.c_str());
            // Repeated attempts against a holder print one line; an attempt that opens the camera,
            // or finds no holder, lets the next refusal be told again.
            inUseTold_ = inUseBy != 0;
            return OpenResult::NoCamera;
        }
        reason_ = {};
        inUseTold_ = false;
        // The device shares ownership of the camera, so it can outlive this transport.
        if (device) *device = std::make_unique<SimDevice>(cam_, connection);
        if (path) *path = std::string(kSimCameraPath) + ":" + cam_->options().serial;
        return OpenResult::Opened;
    }

    NoCameraReason whyNoCamera() const override { return reason_; }

private:
    std::shared_ptr<camsim::Camera> cam_;
    LiveSimCamera live_;
    bool diagnostics_;
    NoCameraReason reason_;   // of the last openFirst
    bool inUseTold_ = false;  // called from the discovery thread only
};

}  // namespace

std::unique_ptr<Transport> makeSimTransport(const std::string& options, std::string* error) {
    camsim::Options o;
    std::string why;
    if (!camsim::parseOptions(options, &o, &why)) {
        if (error) *error = "ZOL_DEVICE: " + why;
        return nullptr;
    }
    return std::make_unique<SimTransport>(o);
}

}  // namespace zol::transport
