#include <string.h>  // memmem

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "scan/internal.h"
#include "scan/scan.h"

namespace tesvarn {

namespace detail {

std::size_t Find(std::string_view Text, std::string_view Pattern, std::size_t From) {
    if (From > Text.size() || Pattern.size() > Text.size() - From) return npos;
    if (Pattern.empty()) return From;
    // memmem is linear in the bytes it is handed, but a sanitizer build checks
    // all of them on every call, so scans that search again and again from
    // each match would turn quadratic there. Windows that double from a small
    // size keep every search proportional to the distance to its match.
    std::size_t Window = std::max<std::size_t>(1024, 2 * Pattern.size());
    for (std::size_t At = From;;) {
        // Text without the first byte (a long description has no "<") is
        // crossed by memchr, many times faster than memmem can.
        const void* First = std::memchr(Text.data() + At, Pattern.front(), Text.size() - At);
        if (First == nullptr) return npos;
        At = static_cast<std::size_t>(static_cast<const char*>(First) - Text.data());
        if (Text.size() - At < Pattern.size()) return npos;
        const std::size_t End = std::min(Text.size(), At + Window);
        const void* Hit = memmem(Text.data() + At, End - At, Pattern.data(), Pattern.size());
        if (Hit) return static_cast<std::size_t>(static_cast<const char*>(Hit) - Text.data());
        if (End == Text.size()) return npos;
        At = End - (Pattern.size() - 1);  // a match may straddle the window's end
        Window *= 2;
    }
}

std::string_view After(std::string_view Text, std::string_view Pattern) {
    const std::size_t P = Pattern.empty() ? npos : Find(Text, Pattern);
    return P == npos ? Text : Text.substr(P + Pattern.size());
}

std::string_view Before(std::string_view Text, std::string_view Pattern) {
    const std::size_t P = Pattern.empty() ? npos : Find(Text, Pattern);
    return P == npos ? Text : Text.substr(0, P);
}

std::string_view Between(std::string_view Text, char Open, char Close) {
    const std::size_t First = Find(Text, std::string_view(&Open, 1));
    if (First == npos) return {};
    const std::size_t Last = Find(Text, std::string_view(&Close, 1), First + 1);
    if (Last == npos) return {};
    return Text.substr(First + 1, Last - First - 1);
}

}  // namespace detail

namespace {

using detail::Find;
using detail::npos;

char LowerAscii(char C) {
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

std::string LowerAscii(std::string_view Text) {
    std::string Lowered(Text);
    for (char& C : Lowered) C = LowerAscii(C);
    return Lowered;
}

// Every match of Pattern (found in Haystack, which has Text's length) is
// replaced in one left-to-right pass; a Replacement no longer than Pattern is
// written over Text itself, so nothing is allocated.
void ReplaceMatches(std::string& Text, std::string_view Haystack, std::string_view Pattern,
                    std::string_view Replacement, bool FirstOnly) {
    if (Pattern.empty()) return;
    std::size_t Match = Find(Haystack, Pattern);
    if (Match == npos) return;
    if (FirstOnly) {
        Text.replace(Match, Pattern.size(), Replacement);
        return;
    }
    if (Replacement.size() <= Pattern.size()) {
        std::size_t Read = 0;
        std::size_t Write = 0;
        while (Match != npos) {
            std::memmove(&Text[Write], Text.data() + Read, Match - Read);
            Write += Match - Read;
            std::memcpy(&Text[Write], Replacement.data(), Replacement.size());
            Write += Replacement.size();
            Read = Match + Pattern.size();
            Match = Find(Haystack, Pattern, Read);
        }
        std::memmove(&Text[Write], Text.data() + Read, Text.size() - Read);
        Write += Text.size() - Read;
        Text.resize(Write);
        return;
    }
    std::string Result;
    Result.reserve(Text.size() + Replacement.size() - Pattern.size());
    std::size_t Read = 0;
    while (Match != npos) {
        Result.append(Text, Read, Match - Read);
        Result.append(Replacement);
        Read = Match + Pattern.size();
        Match = Find(Haystack, Pattern, Read);
    }
    Result.append(Text, Read, npos);
    Text.swap(Result);
}

int Base64Value(unsigned char C) {
    if (C >= 'A' && C <= 'Z') return C - 'A';
    if (C >= 'a' && C <= 'z') return C - 'a' + 26;
    if (C >= '0' && C <= '9') return C - '0' + 52;
    if (C == '+') return 62;
    if (C == '/') return 63;
    return -1;
}

int DigitValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return 99;
}

}  // namespace

Position Pos(std::string_view Pattern, std::string_view Text) {
    if (Pattern.empty()) return 0;
    const std::size_t Match = Find(Text, Pattern);
    return Match == npos ? 0 : Match + 1;
}

Position PosFrom(std::string_view Pattern, std::string_view Text, Position Start) {
    if (Start == 0) Start = 1;
    const std::size_t Match = Find(Text, Pattern, Start - 1);
    return Match == npos ? 0 : Match + 1;
}

Position PosOfEither(std::string_view Pattern1, std::string_view Pattern2, std::string_view Text,
                     Position Start) {
    if (Start == 0) Start = 1;
    if (Start > Text.size()) return 0;
    const std::size_t First = Find(Text, Pattern1, Start - 1);
    // Pattern2 only counts where it starts before the match of Pattern1.
    std::string_view Before = Text;
    if (First != npos) Before = Text.substr(0, std::min(Text.size(), First + Pattern2.size()));
    const std::size_t Second = Find(Before, Pattern2, Start - 1);
    const std::size_t Match = Second != npos && Second < First ? Second : First;
    return Match == npos ? 0 : Match + 1;
}

std::string CopyAfter(std::string_view Text, std::string_view Pattern) {
    return std::string(detail::After(Text, Pattern));
}

std::string CopyBefore(std::string_view Text, std::string_view Pattern) {
    return std::string(detail::Before(Text, Pattern));
}

std::string CopyBetween(std::string_view Text, char Open, char Close) {
    return std::string(detail::Between(Text, Open, Close));
}

void ReplaceFirst(std::string& Text, std::string_view Pattern, std::string_view Replacement) {
    ReplaceMatches(Text, Text, Pattern, Replacement, true);
}

void ReplaceAll(std::string& Text, std::string_view Pattern, std::string_view Replacement) {
    ReplaceMatches(Text, Text, Pattern, Replacement, false);
}

std::string ReplaceByTable(std::string_view Text, const ReplacePair* Table, std::size_t Count) {
    // Bytes that can begin a pattern; runs of other bytes are copied whole.
    std::array<bool, 256> Starts{};
    for (std::size_t I = 0; I < Count; ++I)
        if (!Table[I].Pattern.empty())
            Starts[static_cast<unsigned char>(Table[I].Pattern[0])] = true;

    std::string Result;
    Result.reserve(Text.size());
    std::size_t I = 0;
    while (I < Text.size()) {
        std::size_t Run = I;
        while (Run < Text.size() && !Starts[static_cast<unsigned char>(Text[Run])]) ++Run;
        Result.append(Text.data() + I, Run - I);
        I = Run;
        if (I == Text.size()) break;
        const std::string_view Here = Text.substr(I);
        const ReplacePair* Hit = nullptr;
        for (std::size_t J = 0; J < Count && !Hit; ++J) {
            const std::string_view Pattern = Table[J].Pattern;
            if (!Pattern.empty() && Here.substr(0, Pattern.size()) == Pattern) Hit = &Table[J];
        }
        if (Hit) {
            Result.append(Hit->Replacement);
            I += Hit->Pattern.size();
        } else {
            Result.push_back(Text[I]);
            ++I;
        }
    }
    return Result;
}

std::string StripTags(std::string_view Text) {
    // Removing a span never brings a "<" before the next one, so a single
    // forward pass gives the same text as restarting after each removal.
    std::string Result;
    if (Text.empty()) return Result;
    Result.resize(Text.size());
    const char* Read = Text.data();
    const char* const End = Read + Text.size();
    char* Write = Result.data();
    for (;;) {
        const auto* Lt =
            static_cast<const char*>(std::memchr(Read, '<', static_cast<std::size_t>(End - Read)));
        const auto* Gt = Lt == nullptr ? nullptr
                                       : static_cast<const char*>(std::memchr(
                                             Lt + 1, '>', static_cast<std::size_t>(End - Lt - 1)));
        const char* const RunEnd = Gt == nullptr ? End : Lt;
        std::memcpy(Write, Read, static_cast<std::size_t>(RunEnd - Read));
        Write += RunEnd - Read;
        if (Gt == nullptr) break;
        Read = Gt + 1;
    }
    Result.resize(static_cast<std::size_t>(Write - Result.data()));
    return Result;
}

void ReplaceFirstNoCase(std::string& Text, std::string_view Pattern, std::string_view Replacement) {
    ReplaceMatches(Text, LowerAscii(Text), LowerAscii(Pattern), Replacement, true);
}

void ReplaceAllNoCase(std::string& Text, std::string_view Pattern, std::string_view Replacement) {
    // The lowered copy stays valid while Text is overwritten: matches are
    // looked up at Read positions, which only advance in both.
    const std::string Lowered = LowerAscii(Text);
    ReplaceMatches(Text, Lowered, LowerAscii(Pattern), Replacement, false);
}

std::string CopyUntil(std::string_view Text, Position Start, std::string_view Pattern) {
    if (Start == 0) Start = 1;
    const Position End = PosFrom(Pattern, Text, Start);
    if (End <= Start) return {};
    return std::string(Text.substr(Start - 1, End - Start));
}

std::string RightPart(std::string_view Text, std::int64_t N) {
    if (N <= 0) return {};
    if (Text.size() > static_cast<std::uint64_t>(N))
        return std::string(Text.substr(Text.size() - static_cast<std::size_t>(N)));
    return std::string(Text);
}

std::int32_t MinInt(std::int32_t A, std::int32_t B) {
    return A < B ? A : B;
}

std::string DecodeBase64(std::string_view Text) {
    std::string Result;
    std::array<int, 4> Group{};
    int Filled = 0;
    for (const char C : Text) {
        if (C == '=') {
            if (Filled >= 2) Result.push_back(static_cast<char>(Group[0] << 2 | Group[1] >> 4));
            if (Filled == 3)
                Result.push_back(static_cast<char>((Group[1] & 15) << 4 | Group[2] >> 2));
            return Result;
        }
        const int Value = Base64Value(static_cast<unsigned char>(C));
        if (Value < 0) continue;
        Group[Filled++] = Value;
        if (Filled == 4) {
            Result.push_back(static_cast<char>(Group[0] << 2 | Group[1] >> 4));
            Result.push_back(static_cast<char>((Group[1] & 15) << 4 | Group[2] >> 2));
            Result.push_back(static_cast<char>((Group[2] & 3) << 6 | Group[3]));
            Filled = 0;
        }
    }
    return Result;
}

std::int32_t TextToInt(std::string_view Text, std::int32_t Default) {
    if (Text.size() >= 256) return Default;
    Text = Text.substr(0, std::min(Text.size(), Find(Text, std::string_view("\0", 1))));
    std::size_t I = 0;
    while (I < Text.size() && (Text[I] == ' ' || Text[I] == '\t')) ++I;
    bool Negative = false;
    if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) Negative = Text[I++] == '-';
    int Base = 10;
    const std::string_view Rest = Text.substr(I);
    if (Rest.substr(0, 2) == "0x" || Rest.substr(0, 2) == "0X") {
        Base = 16;
        I += 2;
    } else if (!Rest.empty() && (Rest[0] == '$' || Rest[0] == 'x' || Rest[0] == 'X')) {
        Base = 16;
        ++I;
    } else if (!Rest.empty() && Rest[0] == '%') {
        Base = 2;
        ++I;
    } else if (!Rest.empty() && Rest[0] == '&') {
        Base = 8;
        ++I;
    }
    if (I == Text.size()) return Default;

    // 2^31 is the largest magnitude that can still fit (as the negative limit).
    constexpr std::uint64_t Limit = std::uint64_t{1} << 31;
    std::uint64_t Magnitude = 0;
    for (; I < Text.size(); ++I) {
        const int Digit = DigitValue(Text[I]);
        if (Digit >= Base) return Default;
        Magnitude = Magnitude * Base + Digit;
        if (Magnitude > Limit) return Default;
    }
    if (Negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(Magnitude));
    if (Magnitude == Limit) return Default;
    return static_cast<std::int32_t>(Magnitude);
}

}  // namespace tesvarn
