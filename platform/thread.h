// Threads for the player: create, raise priority, join, sleep. No exceptions, results by value.
#pragma once
#include <cstdint>

struct PlatformThread;

using ThreadProc = void (*)(void* argument);

// The real-time priority asked for an output thread: above every ordinary thread, yet below the
// kernel's own real-time threads (which run at 50 and up) and the watchdogs at the top, as sound
// servers do with theirs.
constexpr int32_t kOutputRealTimePriority = 15;

// Starts proc(argument) on a new thread with the default stack; null when the system refuses.
PlatformThread* threadCreate(ThreadProc proc, void* argument);

// Raises the thread to real-time round-robin scheduling at kOutputRealTimePriority (or the
// highest the limits allow below it) where the process may, else to the lowest niceness
// allowed; leaves it at normal priority, silently, when nothing is granted.
void threadRaisePriority(PlatformThread* thread);

// The calling thread's real-time priority, 0 when it is not scheduled in real time.
int32_t threadRealTimePriority();

// Waits without time-out for the thread to end, then releases the handle. Null is ignored.
void threadJoin(PlatformThread* thread);

// Sleeps the calling thread for about ms milliseconds.
void threadSleepMs(uint32_t ms);
