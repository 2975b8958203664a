// Arbitrary bytes written as a document file, then read the ways the host
// and the reader do: a value request for every field with tight and roomy
// buffers, the metadata load, the body text, and single members.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "document/metadata.h"
#include "document/text.h"
#include "document/zip.h"
#include "plugin/internal.h"
#include "plugin/plugin.h"

namespace {

const std::string& TempPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string base = (dir && *dir) ? dir : "/tmp";
        return base + "/tesvarn-fuzz-" + std::to_string(getpid()) + ".odt";
    }();
    return path;
}

bool WriteAll(const std::string& Path, const std::uint8_t* Data, std::size_t Size) {
    std::FILE* file = std::fopen(Path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(Data, 1, Size, file) == Size;
    return std::fclose(file) == 0 && ok;
}

bool IsAllowedResult(int FieldIndex, int Result) {
    if (Result == ft_fileerror || Result == ft_fieldempty) return true;
    if (FieldIndex < 17) return Result == ft_stringw;
    if (FieldIndex == 17) return Result == ft_time;
    return Result == ft_numeric_32;
}

// Every request gets a buffer of exactly maxlen bytes, so a write past it
// is caught by AddressSanitizer.
void RequestEveryField(const std::u16string& Name) {
    for (int maxlen : {1, 7, 2048}) {
        for (int field = 0; field < 20; ++field) {
            auto buffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(maxlen));
            const int result = tesvarn::GetValueW(Name.c_str(), field, field == 19 ? 3 : 0,
                                                  buffer.get(), maxlen, 0);
            if (!IsAllowedResult(field, result)) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string& path = TempPath();
    if (!WriteAll(path, Data, Size)) return 0;
    tesvarn::ResetDocumentCache();

    const std::u16string name(path.begin(), path.end());  // the path is ASCII
    RequestEveryField(name);

    tesvarn::ResetDocumentCache();
    (void)tesvarn::LoadDocument(path);
    (void)tesvarn::ReadDocumentText(path);
    std::string content;
    (void)tesvarn::ReadMember(path, "mimetype", content);
    (void)tesvarn::ReadMember(path, "content.xml", content);
    std::remove(path.c_str());
    return 0;
}
