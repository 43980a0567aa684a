// SPDX-License-Identifier: MIT
// The worker thread: a stop ends each kind of wait at once (a wait that the
// stop failed to wake lasts a day and shows as the test's timeout), waits
// end normally without a stop, the thread carries its name, and runs start
// and end as the owners expect.
#include <gtest/gtest.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <string>

#include "common/worker_thread.h"

using zolcommon::WorkerThread;
using namespace std::chrono_literals;

namespace {

std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Which wait the worker is in when the stop comes.
enum class Wait { Pause, Condition, Foreign };

TEST(WorkerThread, StopEndsEveryKindOfWaitAtOnce) {
    for (Wait kind : {Wait::Pause, Wait::Condition, Wait::Foreign}) {
        SCOPED_TRACE(int(kind));
        WorkerThread worker("zol-test");
        std::atomic<int> waiting{0};
        std::atomic<int> outcome{-1};  // 1 the wait's own end, 0 ended by the stop
        sem_t sem;
        ASSERT_EQ(sem_init(&sem, 0, 0), 0);
        ASSERT_TRUE(worker.start([&](std::stop_token token) {
            waiting = 1;
            switch (kind) {
            case Wait::Pause: outcome = worker.pause(24h) ? 1 : 0; break;
            case Wait::Condition: outcome = worker.waitUntil([] { return false; }) ? 1 : 0; break;
            case Wait::Foreign: {
                // A wait outside the worker's own: its stop callback wakes it.
                std::stop_callback wakeUp(token, [&sem] { sem_post(&sem); });
                sem_wait(&sem);
                outcome = token.stop_requested() ? 0 : 1;
                break;
            }
            }
        }));
        // Stopping before the wait began must also end it: the stop is kept
        // by the token, not lost as a signal nobody waited for.
        if (kind != Wait::Foreign)
            while (!waiting.load()) std::this_thread::yield();
        worker.stop();
        EXPECT_EQ(outcome.load(), 0);
        EXPECT_FALSE(worker.running());
        sem_destroy(&sem);
    }
}

TEST(WorkerThread, WaitsEndByThemselvesWithoutAStop) {
    WorkerThread worker("zol-test");
    std::atomic<bool> flag{false};
    std::atomic<int> paused{-1}, met{-1};
    std::atomic<bool> inCondition{false};
    ASSERT_TRUE(worker.start([&](std::stop_token) {
        paused = worker.pause(1ms) ? 1 : 0;
        met = worker.waitUntil([&] {
            inCondition = true;
            return flag.load();
        })
                  ? 1
                  : 0;
    }));
    while (!inCondition.load()) std::this_thread::yield();
    flag = true;
    worker.wake();
    // The body returns by itself: no stop is asked for before it has.
    while (worker.running()) std::this_thread::yield();
    EXPECT_EQ(paused.load(), 1);
    EXPECT_EQ(met.load(), 1);
    worker.stop();
}

TEST(WorkerThread, TheThreadCarriesItsName) {
    struct Case {
        const char* given;
        const char* shown;
    };
    const Case cases[] = {
        {"zol-discovery", "zol-discovery"},
        // Longer than the system keeps: cut to 15 characters, not left unnamed.
        {"zol-a-very-long-thread-name", "zol-a-very-long"},
    };
    for (const Case& c : cases) {
        WorkerThread worker(c.given);
        std::string inSetup, inBody;
        ASSERT_TRUE(worker.start([&] { inSetup = currentThreadName(); },
                                 [&](std::stop_token) { inBody = currentThreadName(); }));
        worker.stop();
        EXPECT_EQ(inSetup, c.shown);
        EXPECT_EQ(inBody, c.shown);
        EXPECT_EQ(worker.name(), c.shown);
    }
}

TEST(WorkerThread, StartReturnsAfterSetupAndRunsOneBodyAtATime) {
    WorkerThread worker("zol-test");
    std::atomic<int> setups{0}, bodies{0};
    auto setup = [&] { setups.fetch_add(1); };
    auto runUntilStopped = [&](std::stop_token) {
        bodies.fetch_add(1);
        worker.waitUntil([] { return false; });
    };
    ASSERT_TRUE(worker.start(setup, runUntilStopped));
    EXPECT_EQ(setups.load(), 1) << "start returned before the setup ran";
    EXPECT_TRUE(worker.running());
    EXPECT_FALSE(worker.start(setup, runUntilStopped)) << "a second body started beside the first";
    worker.stop();
    EXPECT_FALSE(worker.running());
    EXPECT_EQ(bodies.load(), 1);

    // A body that ended by itself: the next start runs a fresh one.
    ASSERT_TRUE(worker.start(setup, [&](std::stop_token) { bodies.fetch_add(1); }));
    while (worker.running()) std::this_thread::yield();
    ASSERT_TRUE(worker.start(setup, runUntilStopped));
    EXPECT_EQ(setups.load(), 3);
    worker.stop();
    EXPECT_EQ(bodies.load(), 3);
    // Stopping what is stopped, or what never ran, does nothing.
    worker.stop();
    WorkerThread never("zol-test");
    never.stop();
    EXPECT_FALSE(never.running());
}

}  // namespace
