// Generated markup members for the benchmarks: deterministic, shaped like
// what office suites write, of any requested size.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// A meta.xml with every field the plugin reports filled, about Bytes long
// (never shorter than the elements themselves): padded with user-defined
// properties after the four that are read, as documents with many custom
// properties carry them.
std::string GenerateMetaXml(std::size_t Bytes);

// The smallest meta.xml a suite writes: generator, dates, statistics.
std::string SmallMetaXml();

// A meta.xml with every field filled whose description is long, about Bytes
// of prose as a pasted abstract or a converter writes it: markup escapes,
// non-ASCII letters written as character references, CR as "&#xd;".
std::string LongDescriptionMetaXml(std::size_t Bytes);

// A content.xml of about Bytes, shaped like what Writer saves: headings,
// paragraphs with spans, escaped characters, tabs, spaces and line breaks,
// footnotes and frames holding their own paragraphs, empty paragraphs. Used
// by bench_paragraphs and the expat baseline, so that the two compare.
std::string GenerateContentXml(std::size_t Bytes);

}  // namespace bench
