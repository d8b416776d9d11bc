// Threads on POSIX threads.
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

// Runs a procedure on a POSIX thread and lets its creator raise the thread's priority and join it.
// One heap record links both sides: threadCreate fills it before the thread starts, and threadMain
// publishes the kernel id there for the niceness fallback. The record lives until threadJoin, so
// each created thread needs exactly one join, after any priority change.
struct PlatformThread {
    pthread_t handle;
    ThreadProc proc;
    void* argument;
    std::atomic<long> kernelId; // the thread's id for setpriority; 0 until it has started
};

namespace {

void* threadMain(void* argument) {
    auto* thread = static_cast<PlatformThread*>(argument);
    thread->kernelId.store(long(syscall(SYS_gettid)), std::memory_order_release);
    thread->proc(thread->argument);
    return nullptr;
}

// Real-time round-robin scheduling at kOutputRealTimePriority, or the highest the resource
// limit allows below it. 0 when refused.
int tryRealTime(pthread_t handle) {
    int highest = std::min(int(kOutputRealTimePriority), sched_get_priority_max(SCHED_RR));
    if (highest < 1) {
        return 0;
    }
    rlimit limit{};
    if (geteuid() != 0 && getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        if (limit.rlim_cur < 1) {
            return 0;
        }
        // A limit of 5 lowers 15 to 5; a limit of 99 leaves 15.
        if (limit.rlim_cur < rlim_t(highest)) {
            highest = int(limit.rlim_cur);
        }
    }
    sched_param parameter{};
    parameter.sched_priority = highest;
    return pthread_setschedparam(handle, SCHED_RR, &parameter) == 0;
}

} // namespace

PlatformThread* threadCreate(ThreadProc proc, void* argument) {
    auto* thread = new (std::nothrow) PlatformThread{};
    if (thread == nullptr) {
        return nullptr;
    }
    thread->proc = proc;
    thread->argument = argument;
    // The new thread may run before handle is stored, so threadMain must not read it.
    if (pthread_create(&thread->handle, nullptr, threadMain, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void threadRaisePriority(PlatformThread* thread) {
    if (thread == nullptr || tryRealTime(thread->handle)) {
        return;
    }
    // Otherwise the lowest niceness the limits allow, tried from the most favourable down.
    long id = 0;
    // Just after threadCreate the id may still be 0, which setpriority would take as the caller.
    while ((id = thread->kernelId.load(std::memory_order_acquire)) == 0) {
        sched_yield();
    }
    // If the limits stop at -5, fifteen calls fail before -5 is granted.
    for (int nice = -20; nice < 0; ++nice) {
        if (setpriority(PRIO_PROCESS, id_t(id), nice) == 0) {
            return;
        }
    }
}

int32_t threadRealTimePriority() {
    int policy = 0;
    sched_param parameter{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameter) != 0 ||
        (policy != SCHED_RR && policy != SCHED_FIFO)) {
        return 0;
    }
    return parameter.sched_priority;
}

void threadJoin(PlatformThread* thread) {
    if (thread == nullptr) {
        return;
    }
    // The thread reads the record, so it must end before the delete.
    pthread_join(thread->handle, nullptr);
    delete thread;
}

void threadSleepMs(uint32_t ms) {
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec wait{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // A signal leaves the unslept remainder in wait, so the retry doesn't start over.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}
