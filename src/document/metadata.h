// Filling the property record from a document's "meta.xml", and the
// one-entry cache that decides when that has to be done.
//
// Not thread-safe: the record, the cache and the scanner's current text are
// process-wide; the plugin's entry points serialise the calls.
#pragma once

#include <cstdint>
#include <string>

namespace tesvarn {

// Makes DocProperties() describe the named document (a UTF-8 path) and
// reports whether its "meta.xml" could be read. The cache is keyed on the
// name and on the file's identity (device, inode, size, modification and
// change times): the same name with the same identity returns the cached
// result without reading the archive, a file rewritten or replaced on disk is
// read again. Failures are cached under the same rule. Any failure inside the
// load (memory exhaustion included) ends as false, with the record cleared.
// Never throws.
bool LoadDocument(const std::string& FileName) noexcept;

// Fills every field of DocProperties() from a meta.xml text (absent elements
// give empty texts and zeros). Makes Text the scanner's current text.
void ParseMetaXml(std::string Text);

// Forgets the cached name, so that the next LoadDocument reads its file.
void ResetDocumentCache() noexcept;

// How many times LoadDocument has read an archive since the library was
// loaded: the observable cost of a cache miss.
std::uint64_t DocumentReadCount() noexcept;

}  // namespace tesvarn
