#include "plugin/part_stream_shim.h"

#include <algorithm>
#include <vector>

namespace tesvarn {

struct PartStream {
    std::string path;
    std::string name;
    FileIdentity identity;
    std::uint64_t delivered = 0;
    std::string step;
    bool ended = false;
};

void PartStreamDeleter::operator()(PartStream* Stream) const noexcept {
    delete Stream;
}

namespace {

// The part's bytes from Stream.delivered on, at most kStreamStep of them.
ReadResult ReadFrom(PartStream& Stream, FileIdentity& Identity, std::uint64_t* Size) {
    Stream.step.clear();
    std::uint64_t skip = Stream.delivered;
    const MemberSink sink = [&](std::string_view Step) {
        if (skip >= Step.size()) {
            skip -= Step.size();
            return true;
        }
        Step.remove_prefix(static_cast<std::size_t>(skip));
        skip = 0;
        const std::size_t take = std::min(Step.size(), kStreamStep - Stream.step.size());
        Stream.step.append(Step.substr(0, take));
        return Stream.step.size() < kStreamStep;
    };
    std::vector<std::uint64_t> sizes(1, 0);
    ReadResult result = ReadDocumentParts(Stream.path, {Stream.name}, {sink}, &Identity, &sizes);
    if (Size != nullptr) *Size = sizes[0];
    if (result.status == MemberStatus::kStopped) result.status = MemberStatus::kOk;
    return result;
}

}  // namespace

ReadResult OpenPartStream(const std::string& Path, std::string_view Name, PartStreamPtr& Stream,
                          FileIdentity* Identity, std::uint64_t* Size) noexcept {
    Stream.reset();
    try {
        PartStreamPtr opened(new PartStream());
        opened->path = Path;
        opened->name = std::string(Name);
        ReadResult result = ReadFrom(*opened, opened->identity, Size);
        if (Identity != nullptr) *Identity = opened->identity;
        if (result.status == MemberStatus::kOk) Stream = std::move(opened);
        return result;
    } catch (...) {
        ReadResult result;
        result.status = MemberStatus::kNoMemory;
        return result;
    }
}

ReadResult ReadPartStep(PartStream& Stream, std::string_view& Step) noexcept {
    Step = {};
    ReadResult result;
    try {
        if (Stream.delivered > 0 || Stream.step.empty()) {
            FileIdentity identity;
            result = ReadFrom(Stream, identity, nullptr);
            if (result.status == MemberStatus::kOk && identity != Stream.identity)
                result.status = MemberStatus::kReadError;
        }
    } catch (...) {
        result.status = MemberStatus::kNoMemory;
    }
    if (result.status != MemberStatus::kOk) return result;
    Stream.delivered += Stream.step.size();
    Step = Stream.step;
    return result;
}

}  // namespace tesvarn
