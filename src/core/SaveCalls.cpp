// The tests' hooks into the calls a save makes (SetWriteFaultForTesting and
// the like), kept in one place for both systems' file-system calls.
#include "core/SaveCalls.h"

#include <utility>

namespace {

// Process-wide test state that starts empty: no fault and no hooks, so WriteStepFails and
// SaveCallRefused both answer false until a test sets them. Each setter replaces what was set
// before, and an empty hook turns its hook off.
WriteFault g_writeFault = WriteFault::None;
WriteStepHook g_writeStepHook;
SaveCallHook g_saveCallHook;

} // namespace

void SetWriteFaultForTesting(WriteFault fault)
{
    g_writeFault = fault;
}

void SetWriteStepHookForTesting(WriteStepHook hook)
{
    g_writeStepHook = std::move(hook);
}

void SetSaveCallHookForTesting(SaveCallHook hook)
{
    g_saveCallHook = std::move(hook);
}

bool WriteStepFails(WriteFault step)
{
    // The step hook is asked first, on every step, and the set fault still fails its own step when
    // the hook answers no.
    return (g_writeStepHook && g_writeStepHook(step)) || g_writeFault == step;
}

bool SaveCallRefused(SaveCall call, const QByteArray &path)
{
    // The hook sees the path as the save passes it; without a hook no call is refused.
    return g_saveCallHook && g_saveCallHook(call, path);
}

const char *SaveCallName(SaveCall call)
{
    switch (call) {
    case SaveCall::Open:
        return "Open";
    case SaveCall::Stat:
        return "Stat";
    case SaveCall::ReadLink:
        return "ReadLink";
    case SaveCall::Read:
        return "Read";
    case SaveCall::Create:
        return "Create";
    case SaveCall::Write:
        return "Write";
    case SaveCall::Sync:
        return "Sync";
    case SaveCall::Owner:
        return "Owner";
    case SaveCall::Mode:
        return "Mode";
    case SaveCall::Attributes:
        return "Attributes";
    case SaveCall::Lock:
        return "Lock";
    case SaveCall::Unlock:
        return "Unlock";
    case SaveCall::Exchange:
        return "Exchange";
    case SaveCall::Rename:
        return "Rename";
    case SaveCall::Link:
        return "Link";
    case SaveCall::Unlink:
        return "Unlink";
    case SaveCall::SyncFolder:
        return "SyncFolder";
    case SaveCall::MakeFolder:
        return "MakeFolder";
    case SaveCall::ListFolder:
        return "ListFolder";
    case SaveCall::Close:
        return "Close";
    }
    // Reached only by a value outside the listed enumerators.
    return "?";
}
