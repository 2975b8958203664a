#include <utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "scan/internal.h"
#include "scan/scan.h"

namespace tesvarn {

namespace {

using detail::After;
using detail::Before;
using detail::Between;
using detail::Find;
using detail::npos;

struct ScannerState {
    std::string CurrentText;
};
ScannerState Scanner;

constexpr std::string_view kLineBreak = "<text:line-break/>";
constexpr std::string_view kUserDefined = "<meta:user-defined ";
constexpr std::string_view kStatistic = "<meta:document-statistic ";
constexpr std::array<std::string_view, 8> kStatisticNames = {
    "meta:table-count",     "meta:image-count", "meta:object-count",    "meta:page-count",
    "meta:paragraph-count", "meta:word-count",  "meta:character-count", "meta:cell-count",
};

// A search key such as "<" + Tag + ">", kept on the stack for usual names so
// that a lookup allocates nothing but its result.
struct Key {
    std::array<char, 112> Short;
    std::size_t Size = 0;
    std::string Long;
};

Key MakeKey(std::string_view A, std::string_view B, std::string_view C) {
    Key K;
    K.Size = A.size() + B.size() + C.size();
    char* Out = K.Short.data();
    if (K.Size > K.Short.size()) {
        K.Long.resize(K.Size);
        Out = K.Long.data();
    }
    for (const std::string_view Part : {A, B, C}) Out = std::copy(Part.begin(), Part.end(), Out);
    return K;
}

std::string_view View(const Key& K) {
    return K.Long.empty() ? std::string_view(K.Short.data(), K.Size) : std::string_view(K.Long);
}

// Pos as a 0-based position: an empty pattern is never found.
std::size_t First(std::string_view Text, std::string_view Pattern) {
    return Pattern.empty() ? npos : Find(Text, Pattern);
}

bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

int HexDigit(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// The characters a document may hold; a reference to anything else (NUL,
// other controls, surrogates, U+FFFE, U+FFFF, beyond U+10FFFF) is not one.
bool IsXmlChar(std::uint32_t C) {
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) ||
           (C >= 0xE000 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0x10FFFF);
}

// The length of the reference "&#N;" or "&#xH;" at the start of Text, its
// character's UTF-8 bytes written to Out; 0 when Text does not start with
// one that is decoded.
std::size_t CharacterReference(std::string_view Text, char* Out, std::size_t& OutSize) {
    if (Text.size() < 4 || Text[1] != '#') return 0;
    const bool Hex = Text[2] == 'x' || Text[2] == 'X';
    const std::uint32_t Base = Hex ? 16 : 10;
    // Anything past U+10FFFF is refused, so the value stops growing there and
    // a digit run of any length cannot overflow.
    constexpr std::uint32_t kTooLarge = 0x110000;
    std::uint32_t Value = 0;
    const std::size_t Digits = Hex ? 3 : 2;
    std::size_t I = Digits;
    for (; I < Text.size(); ++I) {
        const int Digit = Hex ? HexDigit(Text[I]) : (IsDigit(Text[I]) ? Text[I] - '0' : -1);
        if (Digit < 0) break;
        Value = std::min(kTooLarge, Value * Base + static_cast<std::uint32_t>(Digit));
    }
    if (I == Digits || I == Text.size() || Text[I] != ';' || !IsXmlChar(Value)) return 0;
    OutSize = static_cast<std::size_t>(utf8::unchecked::append(Value, Out) - Out);
    return I + 1;
}

// Whether Text continues at At with Literal (its last byte, the ";", included).
template <std::size_t Size>
bool Follows(std::string_view Text, std::size_t At, const char (&Literal)[Size]) {
    return Text.size() - At >= Size - 1 && std::memcmp(Text.data() + At, Literal, Size - 1) == 0;
}

// The length of the named entity at the start of Text ("&" and the first
// letter of its name checked), its character written to Out; 0 for none.
template <std::size_t Size>
std::size_t Named(std::string_view Text, const char (&Rest)[Size], char Byte, char* Out) {
    if (!Follows(Text, 2, Rest)) return 0;
    Out[0] = Byte;
    return Size + 1;
}

// The length of the entity or reference at the start of Text (which begins
// with "&"), its decoded bytes written to Out; 0 when it stays as written.
std::size_t Reference(std::string_view Text, char* Out, std::size_t& OutSize) {
    if (Text.size() < 4) return 0;
    OutSize = 1;
    switch (Text[1]) {
        case '#':
            return CharacterReference(Text, Out, OutSize);
        case 'q':
            return Named(Text, "uot;", '"', Out);
        case 'a':
            if (const std::size_t Length = Named(Text, "mp;", '&', Out)) return Length;
            return Named(Text, "pos;", '\'', Out);
        case 'l':
            return Named(Text, "t;", '<', Out);
        case 'g':
            return Named(Text, "t;", '>', Out);
        default:
            return 0;
    }
}

std::uint64_t SaturatingAdd(std::uint64_t A, std::uint64_t B) {
    return A > std::numeric_limits<std::uint64_t>::max() - B
               ? std::numeric_limits<std::uint64_t>::max()
               : A + B;
}

std::uint64_t SaturatingMul(std::uint64_t A, std::uint64_t B) {
    if (A != 0 && B > std::numeric_limits<std::uint64_t>::max() / A)
        return std::numeric_limits<std::uint64_t>::max();
    return A * B;
}

}  // namespace

void LoadXml(std::string Text) {
    // ReplaceAll(Text, kLineBreak, "\r\n") in one pass over the "<" of the
    // text, each found by memchr: markup holds few line breaks among many
    // tags, and a search for the whole key costs more at every tag.
    char* const Begin = Text.data();
    const char* const End = Begin + Text.size();
    const char* Read = Begin;
    char* Write = Begin;
    for (const char* Lt = Read; Text.size() >= kLineBreak.size();) {
        Lt = static_cast<const char*>(std::memchr(Lt, '<', static_cast<std::size_t>(End - Lt)));
        if (Lt == nullptr || static_cast<std::size_t>(End - Lt) < kLineBreak.size()) break;
        if (std::memcmp(Lt, kLineBreak.data(), kLineBreak.size()) != 0) {
            ++Lt;
            continue;
        }
        std::memmove(Write, Read, static_cast<std::size_t>(Lt - Read));
        Write += Lt - Read;
        *Write++ = '\r';
        *Write++ = '\n';
        Lt += kLineBreak.size();
        Read = Lt;
    }
    std::memmove(Write, Read, static_cast<std::size_t>(End - Read));
    Text.resize(static_cast<std::size_t>(Write - Begin) + static_cast<std::size_t>(End - Read));
    Scanner.CurrentText = std::move(Text);
}

std::string CurrentText() {
    return Scanner.CurrentText;
}

std::string_view detail::CurrentTextView() {
    return Scanner.CurrentText;
}

namespace {

// Decodes Text in place from First, its first "&"; returns the new size.
std::size_t DecodeFrom(char* Text, std::size_t Size, char* First) {
    char* const End = Text + Size;
    char* Read = First;
    // No reference is shorter than what it stands for, so Write never passes
    // Read: the runs between them move down within the same bytes.
    char* Write = Read;
    while (Read != nullptr) {
        char Decoded[4];
        std::size_t DecodedSize = 0;
        const std::size_t Length = Reference(
            std::string_view(Read, static_cast<std::size_t>(End - Read)), Decoded, DecodedSize);
        if (Length == 0) {
            *Write++ = *Read++;
        } else {
            std::memcpy(Write, Decoded, DecodedSize);
            Write += DecodedSize;
            Read += Length;
        }
        char* const Next =
            static_cast<char*>(std::memchr(Read, '&', static_cast<std::size_t>(End - Read)));
        const std::size_t Run = static_cast<std::size_t>((Next ? Next : End) - Read);
        std::memmove(Write, Read, Run);
        Write += Run;
        Read = Next;
    }
    return static_cast<std::size_t>(Write - Text);
}

}  // namespace

std::size_t detail::DecodeEntitiesInPlace(char* Text, std::size_t Size) {
    if (Size == 0) return 0;
    char* const First = static_cast<char*>(std::memchr(Text, '&', Size));
    return First == nullptr ? Size : DecodeFrom(Text, Size, First);
}

std::string DecodeEntities(std::string_view Text) {
    const void* First = Text.empty() ? nullptr : std::memchr(Text.data(), '&', Text.size());
    std::string Result(Text);
    if (First == nullptr) return Result;
    const std::size_t Offset =
        static_cast<std::size_t>(static_cast<const char*>(First) - Text.data());
    Result.resize(DecodeFrom(Result.data(), Result.size(), Result.data() + Offset));
    return Result;
}

std::string GetTagValue(std::string_view Tag) {
    const Key Start = MakeKey("<", Tag, ">");
    const std::string_view Text = Scanner.CurrentText;
    const std::size_t P = First(Text, View(Start));
    if (P == npos) return {};
    return DecodeEntities(Before(Text.substr(P + View(Start).size()), "<"));
}

std::string GetTagAttribute(std::string_view Tag, std::string_view Attr) {
    const Key Start = MakeKey("<", Tag, " ");
    const std::string_view Text = Scanner.CurrentText;
    const std::size_t P = First(Text, View(Start));
    if (P == npos) return {};
    const std::string_view Rest = Text.substr(P + View(Start).size());
    const std::size_t A = First(Rest, Attr);
    if (A == npos) return {};
    return std::string(Between(Before(Rest.substr(A + Attr.size()), "/>"), '"', '"'));
}

std::string GetTagList(std::string_view Tag) {
    const Key StartKey = MakeKey("<", Tag, ">");
    const Key EndKey = MakeKey("</", Tag, ">");
    const std::string_view Start = View(StartKey);
    const std::string_view End = View(EndKey);
    const std::string_view Text = Scanner.CurrentText;

    std::string Result;
    std::size_t Rest = 0;
    // The first end tag at or after the last position asked for: Rest only
    // moves forward, so a later question before it has the same answer.
    std::size_t NextEnd = 0;
    bool NextEndKnown = false;
    for (std::size_t Match = Find(Text, Start, Rest); Match != npos;
         Match = Find(Text, Start, Rest)) {
        Rest = Match + Start.size();
        std::size_t ItemEnd = Find(Text, "<", Rest);
        if (ItemEnd == npos) ItemEnd = Text.size();
        if (!Result.empty()) Result += ", ";
        Result.append(Text.substr(Rest, ItemEnd - Rest));
        if (!NextEndKnown || (NextEnd != npos && NextEnd < Rest)) {
            NextEnd = Find(Text, End, Rest);
            NextEndKnown = true;
        }
        if (NextEnd != npos) Rest = NextEnd + End.size();
    }
    if (Result.find('&') == std::string::npos) return Result;
    return DecodeEntities(Result);
}

std::string NextUserDefined(std::string_view& Rest) {
    const std::size_t P = First(Rest, kUserDefined);
    if (P == npos) return {};
    Rest = Rest.substr(P + kUserDefined.size());
    const std::size_t Gt = Find(Rest, ">");
    if (Gt != npos && Gt > 0 && Rest[Gt - 1] == '/') {
        Rest = Rest.substr(Gt + 1);
        return {};
    }
    std::string Value = DecodeEntities(Between(Rest, '>', '<'));
    Rest = After(Rest, "</");
    return Value;
}

void GetUserDefinedValues(std::string& V1, std::string& V2, std::string& V3, std::string& V4) {
    std::string_view Rest = Scanner.CurrentText;
    V1 = NextUserDefined(Rest);
    V2 = NextUserDefined(Rest);
    V3 = NextUserDefined(Rest);
    V4 = NextUserDefined(Rest);
}

void GetStatistics(std::array<std::int32_t, 8>& Counts) {
    std::string_view Scope = Scanner.CurrentText;
    const std::size_t P = First(Scope, kStatistic);
    if (P != npos) Scope = Before(Scope.substr(P + kStatistic.size()), "/>");
    for (std::size_t I = 0; I < kStatisticNames.size(); ++I)
        Counts[I] = GetStatisticAttr(Scope, kStatisticNames[I]);
}

std::int32_t GetStatisticAttr(std::string_view Scope, std::string_view Name) {
    const std::size_t P = First(Scope, Name);
    if (P == npos) return 0;
    return TextToInt(Between(Scope.substr(P + Name.size()), '"', '"'), 0);
}

std::uint64_t DurationPart(std::string_view Value, char Designator) {
    std::size_t End = Find(Value, std::string_view(&Designator, 1));
    if (End == npos) return 0;
    std::size_t Begin = End;
    while (Begin > 0 && IsDigit(Value[Begin - 1])) --Begin;
    if (Begin < End && Begin > 0 && (Value[Begin - 1] == '.' || Value[Begin - 1] == ',')) {
        End = Begin - 1;
        Begin = End;
        while (Begin > 0 && IsDigit(Value[Begin - 1])) --Begin;
    }
    std::uint64_t Number = 0;
    for (std::size_t I = Begin; I < End; ++I)
        Number =
            SaturatingAdd(SaturatingMul(Number, 10), static_cast<std::uint64_t>(Value[I] - '0'));
    return Number;
}

void GetDuration(std::string_view Tag, std::uint16_t& Hour, std::uint16_t& Minute,
                 std::uint16_t& Second) {
    const std::string Value = GetTagValue(Tag);
    const std::string_view Whole = Value;
    const std::size_t T = Find(Whole, "T");
    const std::string_view DatePart = T == npos ? Whole : Whole.substr(0, T);
    const std::string_view TimePart = T == npos ? std::string_view() : Whole.substr(T + 1);

    const std::uint64_t Days =
        SaturatingAdd(DurationPart(DatePart, 'D'), SaturatingMul(7, DurationPart(DatePart, 'W')));
    std::uint64_t Total = SaturatingAdd(SaturatingMul(Days, 24), DurationPart(TimePart, 'H'));
    Total = SaturatingAdd(SaturatingMul(Total, 60), DurationPart(TimePart, 'M'));
    Total = SaturatingAdd(SaturatingMul(Total, 60), DurationPart(TimePart, 'S'));

    constexpr std::uint64_t kMaxSeconds = 65535ull * 3600 + 59 * 60 + 59;
    if (Total > kMaxSeconds) Total = kMaxSeconds;
    Hour = static_cast<std::uint16_t>(Total / 3600);
    Minute = static_cast<std::uint16_t>(Total / 60 % 60);
    Second = static_cast<std::uint16_t>(Total % 60);
}

bool NextElementWithAttribute(std::string_view& Rest, std::string_view Tag, std::string_view Attr,
                              std::string& AttrValue, std::string& Content) {
    const Key Open = MakeKey("<", Tag, " ");
    const Key Close = MakeKey("</", Tag, ">");
    const std::size_t P = First(Rest, View(Open));
    if (P == npos) return false;
    const std::size_t M = Find(Rest, View(Close), P);
    if (M == npos) return false;

    // From the byte after "<" through the "<" of the closing tag.
    const std::string_view Inner = Rest.substr(P + 1, M - P);
    Rest = Rest.substr(M);

    Content.assign(Between(Inner, '>', '<'));
    if (Content.empty()) return false;
    const Key AttrKey = MakeKey(" ", Attr, "=");
    const std::size_t A = First(Inner, View(AttrKey));
    if (A == npos) {
        AttrValue.clear();
        return false;
    }
    AttrValue.assign(Between(Before(Inner.substr(A + View(AttrKey).size()), ">"), '"', '"'));
    return !AttrValue.empty();
}

}  // namespace tesvarn
