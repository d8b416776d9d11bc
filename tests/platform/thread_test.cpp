// The output thread's priority: real-time where the process may, but at a moderate level, never
// the system's highest.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>

#include "platform/thread.h"

namespace {

struct Probe {
    std::atomic<int32_t> go{0};
    std::atomic<int32_t> priority{-1};
};

void probeMain(void* argument) {
    auto* probe = static_cast<Probe*>(argument);
    while (probe->go.load() == 0) {
        threadSleepMs(1);
    }
    probe->priority.store(threadRealTimePriority());
}

// Whether this process may schedule a thread in real time at all (root in a container may not).
bool realTimeAllowed() {
    sched_param parameter{};
    parameter.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &parameter) != 0) {
        return false;
    }
    parameter.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameter);
    return true;
}

TEST(Thread, TheRaisedPriorityIsModerate) {
    Probe probe;
    PlatformThread* thread = threadCreate(probeMain, &probe);
    ASSERT_NE(thread, nullptr);
    threadRaisePriority(thread);
    probe.go.store(1);
    threadJoin(thread);
    EXPECT_GE(probe.priority.load(), 0);
    EXPECT_LE(probe.priority.load(), kOutputRealTimePriority);
    if (realTimeAllowed()) {
        EXPECT_EQ(probe.priority.load(), kOutputRealTimePriority);
    }
    EXPECT_LT(kOutputRealTimePriority, sched_get_priority_max(SCHED_RR) / 2);
    EXPECT_EQ(threadRealTimePriority(), 0) << "the caller's own priority is left alone";
}

} // namespace
