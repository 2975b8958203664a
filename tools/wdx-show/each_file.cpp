// The per-file loop every mode runs: one record per file, its reason or note
// on standard error, progress, and an end once the output fails.

#include "wdx_show.h"

namespace wdx_show {

int ForEachFile(const std::vector<Item>& Items,
                const std::function<Outcome(const Item&)>& WriteRecord) {
    int status = kExitOk;
    BeginProgress(Items.size());
    for (const Item& item : Items) {
        const Outcome outcome = WriteRecord(item);
        if (!outcome.error.empty()) status = kExitFailed;
        const std::string& message = outcome.error.empty() ? outcome.note : outcome.error;
        // A reason may quote a part of the name, which must not reach the terminal raw either.
        if (!message.empty()) Diagnose(EscapeText(item.path) + ": " + EscapeText(message));
        EndRecord();
        AdvanceProgress();
        if (OutFailed()) break;
    }
    EndProgress();
    return status;
}

}  // namespace wdx_show
