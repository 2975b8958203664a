// A document's metadata (its meta.xml) into the property record, and the
// one-entry cache that decides when a document is read again.
//
// Not thread-safe: the property record, the cache and the scanner's current
// text are process-wide; the plugin's entry points serialise the calls.
#pragma once

#include <string>

#include "document/record.h"

namespace tesvarn {

// Makes DocProperties() describe the named document (a UTF-8 path) and
// reports whether its "meta.xml" could be read. The cache is keyed on the
// name and on the file's identity (FileIdentity: volume, index, size, write
// and change times at full precision): the same name with the same identity
// returns the cached result without reading the file, a file rewritten or
// replaced on disk is read again. Failures are cached under the same rule.
// Any failure inside the load (memory exhaustion and an exception of any
// type included) ends as false, with the record cleared. Never throws.
bool LoadDocument(const std::string& FileName) noexcept;

// Whether LoadDocument(FileName) would answer from the cache, without
// reading the file: one look at the file's identity. Never throws.
bool IsCachedDocument(const std::string& FileName) noexcept;

// Fills every field of DocProperties() from a meta.xml text (absent elements
// give empty texts and zeros). Every text is entity-decoded, the auto-reload
// address too (decoded once, after it is cut out of its attribute). Makes
// Text the scanner's current text.
void ParseMetaXml(std::string Text);

// The fields a meta.xml text gives, as ParseMetaXml fills them, in a record of
// the caller's: no process-wide state is read or written. Throws
// std::bad_alloc when memory runs out.
TDocProperties MetaXmlProperties(std::string Text);

// Forgets the cached name, so that the next LoadDocument reads its file.
void ResetDocumentCache() noexcept;

}  // namespace tesvarn
