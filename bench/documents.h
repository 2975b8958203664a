// The documents the read benchmarks run over, and the loaded plugin they ask.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plugin/plugin.h"

namespace bench {

struct Document {
    std::string label;  // in benchmark names
    std::string path;   // and a second file with the same bytes, so that
    std::string twin;   // alternating the two forces a read every time
    std::u16string wide_path, wide_twin;
    std::size_t meta_bytes = 0;
};

// Archives with the members of a LibreOffice document around meta.xml files
// from the smallest a suite writes to 1 MB, and "photo", a typical one with
// a 280 KB picture, larger than the 64 KiB tail. Written to a fresh folder.
std::vector<Document> GeneratedDocuments();

// Every document of tests/data/corpus, sorted by path (no twins).
std::vector<Document> CorpusDocuments();

// Loads the built plugin; false, with a message on stderr, when it cannot.
bool LoadPlugin();

// The loaded plugin's ContentGetValueW.
decltype(&ContentGetValueW) LoadedGetValueW();

// One ContentGetValueW request, into a host buffer of 2 KiB.
int Request(const std::u16string& Name, int Field, int Unit = 0);

// The floor, the stock path and the plugin's reader deliver the same bytes
// of the document's meta.xml, or the figures mean nothing.
bool Agree(const Document& Document);

// The median of Values (the upper one of an even count); 0 for none.
double Median(std::vector<double> Values);

}  // namespace bench
