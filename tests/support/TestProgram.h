#pragma once
// What every test program gets: the build puts this header before each test source.
//
// The bound of the tests' waits on an event, also of the waits that name no bound of their
// own. A wait ends as soon as its event comes; only a test that fails waits out the bound.
// It is set for a machine that builds and runs many programs at once, where an event that
// takes milliseconds alone may take seconds: Qt's own five seconds made tests fail by
// chance.
//
// Under the address sanitizer, the end of the program waits for its threads to settle
// before LeakSanitizer's end-of-program check: the threads of Qt's pools and of its D-Bus
// connection are told to end as the application object goes, and a thread still ending
// when the check stops the threads crashes the check's tracer ("Tracer caught signal 11",
// "LeakSanitizer has encountered a fatal error"), so that a test whose checks all passed
// ends in a crash.

#include <QtTest/qtestcase.h>

inline constexpr int EventWaitMs = 60000;

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, EventWaitMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, EventWaitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, EventWaitMs)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, EventWaitMs)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, EventWaitMs)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, EventWaitMs)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, EventWaitMs)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, EventWaitMs)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, EventWaitMs)

#if defined(__SANITIZE_ADDRESS__)
#include <dirent.h>
#include <time.h>

#include <set>
#include <string>

namespace testprogram {

// The ids of the program's threads.
inline std::set<std::string> threadIds()
{
    std::set<std::string> ids;
    if (DIR *dir = ::opendir("/proc/self/task")) {
        while (const dirent *entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ids.insert(entry->d_name);
        ::closedir(dir);
    }
    return ids;
}

// Runs after main() has returned and the application object is gone, before the leak check
// (which the sanitizer's runtime makes after every other end-of-program step). Threads that
// stay (a library's own, waiting for good) are let be once nothing has changed for a while.
struct ThreadsSettleBeforeLeakCheck {
    ~ThreadsSettleBeforeLeakCheck()
    {
        constexpr int stepMs = 5;
        constexpr int settledSteps = 40; // 200 ms without a change
        constexpr int boundSteps = 2000; // 10 s in all
        std::set<std::string> last = threadIds();
        int unchanged = 0;
        for (int step = 0; step < boundSteps && last.size() > 1 && unchanged < settledSteps;
             ++step) {
            const timespec pause{0, stepMs * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
            std::set<std::string> now = threadIds();
            unchanged = now == last ? unchanged + 1 : 0;
            last = std::move(now);
        }
    }
};
inline const ThreadsSettleBeforeLeakCheck threadsSettleBeforeLeakCheck;

} // namespace testprogram
#endif
