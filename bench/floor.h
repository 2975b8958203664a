// What reading a document's "meta.xml" costs at the least, and what it costs
// through minizip as it comes: the two references the plugin is measured
// against.
#pragma once

#include <string>
#include <string_view>

namespace bench {

// The physical floor: open, fstat, one pread of the 64 KiB tail, the end
// record and central directory parsed here, the member's local header and
// data taken from the tail (a second pread only when they lie before it),
// raw inflate, close. Name compared without ASCII case, first match wins.
// With CheckCrc, the content's CRC-32 must also match its entry's, as the
// plugin's reader checks it.
bool FloorReadMeta(const char* Path, std::string& Content, bool CheckCrc = false);

// The same for any member.
bool FloorReadMember(const char* Path, std::string_view Member, bool CheckCrc,
                     std::string& Content);

// The stock path: unzOpen, unzLocateFile, unzGetCurrentFileInfo,
// unzOpenCurrentFile, unzReadCurrentFile through minizip's default stdio I/O.
bool StockReadMeta(const char* Path, std::string& Content);

}  // namespace bench
