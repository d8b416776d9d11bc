// Threads for the player: create, raise priority, join, sleep. No exceptions, results by value.
#pragma once
#include <cstdint>

struct PlatformThread;

using ThreadProc = void (*)();

// Starts proc on a new thread with the default stack; null when the system refuses.
PlatformThread* threadCreate(ThreadProc proc);

// Raises the thread to the highest priority the system grants without extra privileges
// (real-time scheduling where the limits allow it, else the lowest niceness allowed); leaves it
// at normal priority, silently, when nothing is granted.
void threadRaisePriority(PlatformThread* thread);

// Waits without time-out for the thread to end, then releases the handle. Null is ignored.
void threadJoin(PlatformThread* thread);

// Sleeps the calling thread for about ms milliseconds.
void threadSleepMs(uint32_t ms);
