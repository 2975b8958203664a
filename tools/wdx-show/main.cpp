// wdx-show: a command-line WDX host. It loads a content plugin with dlopen
// and asks it for the fields of the given files exactly as a file manager
// does; with --text it shows a document's body text through the reader, and
// with --contains it searches documents' text through the plugin.

#include <exception>
#include <string>
#include <vector>

#include "system.h"
#include "wdx_show.h"

namespace wdx_show {

namespace {

// The exit status once everything is written: a failed write makes it 1.
int Finish(int Status) {
    // Buffered output may fail only at the flush, so the status of the items cannot be returned
    // before it.
    if (FlushOut()) return Status;
    Diagnose("cannot write the output: " + OutError());
    return kExitFailed;
}

int Run(const Args& Given) {
    switch (Given.command) {
        case Command::kPrint:
            Out(Given.message);
            return kExitOk;
        case Command::kUsageError:
            return UsageError(Given.message);
        case Command::kDetect:
            return RunDetect(Given);
        case Command::kCatalogue:
            return RunCatalogue(Given);
        case Command::kFields:
            return RunFields(Given);
        case Command::kText:
            return RunDocumentText(Given);
        case Command::kContains:
            return RunContains(Given);
    }
    return kExitFailed;
}

}  // namespace
}  // namespace wdx_show

int main(int argc, char** argv) {
    try {
        wdx_show::PrepareStreams();
        std::vector<std::string> arguments = wdx_show::Arguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        const int status = wdx_show::Run(
            wdx_show::ParseArguments(static_cast<int>(arguments.size()), pointers.data()));
        // A usage error stops before anything is written.
        return status == wdx_show::kExitUsage ? status : wdx_show::Finish(status);
    } catch (const std::exception& error) {
        wdx_show::Diagnose(error.what());
        return wdx_show::kExitFailed;
    }
}
