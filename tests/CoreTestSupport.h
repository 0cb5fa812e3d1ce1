#pragma once

// What the tests of the widget-free core share; TestSupport.h adds the
// windows' part.
#include "core/Random.h"
#include "core/TextFile.h"

#include <QTest>

// A test that cannot run here: skipped, and so reported, when a person runs
// the program by hand; failed under ctest (which sets
// CTEST_INTERACTIVE_DEBUG_MODE) or CI, where a skip would count as passed.
#define QUILLORA_NEED(condition, why)                                                                                  \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            if (qEnvironmentVariableIsSet("CTEST_INTERACTIVE_DEBUG_MODE") || qEnvironmentVariableIsSet("CI"))          \
                QFAIL(why);                                                                                            \
            QSKIP(why);                                                                                                \
        }                                                                                                              \
    } while (false)

// The core's switches for tests, back at their setting for tests when this
// ends, whatever the test set and however it ended: writes that do not fail
// and the random source's own numbers.
class CoreTestSwitches {
public:
    CoreTestSwitches() { Reset(); }
    ~CoreTestSwitches() { Reset(); }
    CoreTestSwitches(const CoreTestSwitches &) = delete;
    CoreTestSwitches &operator=(const CoreTestSwitches &) = delete;

    static void Reset()
    {
        SetWriteFaultForTesting(WriteFault::None);
        SetSaveCallHookForTesting({});
        SetRandomSourceForTesting({});
    }
};
