// Documents as they are on a user's disk: rewritten in place, named in any
// script, deep in folders, held open by other programs. Windows is where
// each of these once went wrong (narrow names, MAX_PATH, a cache keyed on
// whole seconds, sharing modes); the cases hold on every system.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "document/file.h"
#include "plugin/plugin.h"
#include "plugin_host.h"
#include "zip_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string TitleDocument(const std::string& Title) {
    return fixture::Document("<dc:title>" + Title + "</dc:title>");
}

// The title the loaded plugin gives for Path, or the result code's name.
std::u16string TitleOf(const std::string& Path) {
    const host::Plugin& plugin = host::Shared();
    host::Buffer buffer(1024);
    const std::u16string name = host::Wide(Path);
    const int result = plugin.get_value_w(name.c_str(), 1, 0, buffer.Data(), buffer.maxlen, 0);
    if (result != ft_stringw) return u"result " + host::Wide(std::to_string(result));
    return buffer.Text();
}

class FileAccess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(host::Shared().error, ""); }
};

// The cache must see a rewrite that keeps the size and the write time's
// second; here even the whole write time is set back to what it was.
TEST_F(FileAccess, SameSizeRewriteWithinOneSecondGivesTheFreshValue) {
    const std::string path = fixture::WriteTemp("rewritten.odt", TitleDocument("Alpha"));
    ASSERT_TRUE(fixture::SetWriteTime(path, 1'700'000'000, 0));
    EXPECT_EQ(TitleOf(path), u"Alpha");
    fixture::WriteTemp("rewritten.odt", TitleDocument("Bravo"));
    ASSERT_TRUE(fixture::SetWriteTime(path, 1'700'000'000, 0));
    EXPECT_EQ(TitleOf(path), u"Bravo");
    fixture::WriteTemp("rewritten.odt", TitleDocument("Carol"));
    EXPECT_EQ(TitleOf(path), u"Carol") << "rewritten without touching the times";
}

// Outside every ANSI code page: Cyrillic, CJK, a letter of Latin-1 and a
// character beyond the BMP (a surrogate pair in the host's name).
TEST_F(FileAccess, NamesInAnyScript) {
    for (const char* name : {"\xD0\x9F\xD1\x80\xD0\xBE\xD1\x82\xD0\xBE\xD0\xBA\xD0\xBE\xD0\xBB_"
                             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E_\xC3\xB8\xF0\x9F\x98\x80.odt",
                             "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
                             "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA.odt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TitleOf(fixture::WriteTemp(name, TitleDocument(name))), host::Wide(name));
    }
}

// Beyond MAX_PATH (260 characters), by a relative name too.
TEST_F(FileAccess, PathsLongerThan260Characters) {
    std::string nested;
    for (int i = 0; i < 5; ++i) nested += std::string(70, char('a' + i)) + "/";
    const std::string path = fixture::WriteTemp(nested + "long.odt", TitleDocument("Deep"));
    EXPECT_EQ(TitleOf(path), u"Deep");
    EXPECT_TRUE(tesvarn::IdentifyFile(path).exists);

    const fs::path previous = fs::current_path();
    fs::current_path(fs::u8path(fixture::TempDir()));
    EXPECT_EQ(TitleOf(nested + "long.odt"), u"Deep");
    fs::current_path(previous);
}

#ifdef _WIN32
// Another program's handle, with the sharing it grants to others.
HANDLE Hold(const std::string& Path, DWORD Access, DWORD Share) {
    return CreateFileW(fs::u8path(Path).c_str(), Access, Share, nullptr, OPEN_EXISTING, 0, nullptr);
}
#endif

// An editor holds its document open for writing and lets others read: the
// plugin reads it. While the reader holds a document, the other program can
// still write, rename and delete it.
TEST_F(FileAccess, FilesHeldOpenByAnotherProgram) {
    const std::string path = fixture::WriteTemp("held.odt", TitleDocument("Held"));
#ifdef _WIN32
    for (DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        const std::string other =
            fixture::WriteTemp("held-" + std::to_string(share) + ".odt", TitleDocument("Other"));
        const HANDLE editor = Hold(other, GENERIC_READ | GENERIC_WRITE, share);
        ASSERT_NE(editor, INVALID_HANDLE_VALUE);
        EXPECT_EQ(TitleOf(other), u"Other") << "sharing " << share;
        CloseHandle(editor);
    }
#else
    const int editor = open(path.c_str(), O_RDWR);
    ASSERT_GE(editor, 0);
    EXPECT_EQ(TitleOf(path), u"Held");
    close(editor);
#endif

    tesvarn::OpenedFile file;
    int error = 0;
    ASSERT_TRUE(tesvarn::OpenFile(path, file, error)) << error;
    fixture::WriteTemp("held.odt", TitleDocument("Over"));
    const std::string moved = fixture::TempDir() + "/held-moved.odt";
    std::error_code failed;
    fs::rename(fs::u8path(path), fs::u8path(moved), failed);
    EXPECT_FALSE(failed) << "rename: " << failed.message();
    fs::remove(fs::u8path(moved), failed);
    EXPECT_FALSE(failed) << "delete: " << failed.message();
    tesvarn::CloseFile(file);
}

// Which files a host that would rather not wait is asked to come back for.
#ifdef _WIN32
TEST(SlowFileSystems, RemoteRemovableAndOpticalDrivesAndUncPaths) {
    struct Case {
        const char* description;
        UINT type;
        bool slow;
    };
    const Case cases[] = {
        {"fixed disk", DRIVE_FIXED, false},    {"RAM disk", DRIVE_RAMDISK, false},
        {"network drive", DRIVE_REMOTE, true}, {"removable", DRIVE_REMOVABLE, true},
        {"CD or DVD", DRIVE_CDROM, true},      {"unknown", DRIVE_UNKNOWN, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tesvarn::IsSlowDriveType(c.type), c.slow) << c.description;
    for (const char* unc : {"\\\\server\\share\\report.odt", "//server/share/report.odt",
                            "\\\\?\\UNC\\server\\share\\report.odt"})
        EXPECT_TRUE(tesvarn::OnSlowFileSystem(unc)) << unc;
}
#else
TEST(SlowFileSystems, NetworkAndFuseFileSystemsByTheirStatfsType) {
    struct Case {
        const char* description;
        std::uint64_t type;
        bool slow;
    };
    const Case cases[] = {
        {"NFS", 0x6969, true},
        {"SMB", 0x517B, true},
        {"CIFS, its top bit set", 0xFF534D42, true},
        {"SMB2", 0xFE534D42, true},
        {"9P", 0x01021997, true},
        {"AFS", 0x5346414F, true},
        {"Ceph", 0x00C36400, true},
        {"FUSE", 0x65735546, true},
        {"ext4", 0xEF53, false},
        {"tmpfs", 0x01021994, false},
        {"btrfs", 0x9123683E, false},
        {"XFS", 0x58465342, false},
        {"overlayfs", 0x794C7630, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tesvarn::IsSlowFileSystemType(c.type), c.slow) << c.description;
}
#endif

TEST(SlowFileSystems, LocalFilesAndUnreadablePathsAreNotSlow) {
    const std::string local = fixture::WriteTemp("local.odt", TitleDocument("Local"));
    EXPECT_FALSE(tesvarn::OnSlowFileSystem(local));
    EXPECT_FALSE(tesvarn::OnSlowFileSystem(fixture::TempDir()));
    EXPECT_FALSE(tesvarn::OnSlowFileSystem(fixture::TempDir() + "/no-such-file.odt"));
    EXPECT_FALSE(tesvarn::OnSlowFileSystem(std::string("a\0b", 3)));
}

}  // namespace
