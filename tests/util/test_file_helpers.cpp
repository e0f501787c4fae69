/*
 * Checks block input and output, whole-file helpers and path-text functions, mostly against real
 * files. The open, read and write helpers return a bool and leave a code in LastFileError, while
 * WriteFile and WriteFileAt return the code themselves, 0 meaning success. File contents are
 * confirmed by reading the path separately. The deletion tests fix both what a pattern removes and
 * what must stay.
 */
#include <sys/stat.h>

#include <filesystem>

#include "util/file_helpers.h"
#include "util/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using FileHelpers = TempDirTest;

// The mask keeps the set-id and sticky bits along with the permissions, and -1 for a failed stat
// cannot equal a real mode.
int ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

TEST_F(FileHelpers, BlockOperationsOnAnOpenFile) {
    std::string path = Put("data", "0123456789");
    FileHandle file;
    ASSERT_TRUE(AssignName(file, Str(path)));
    ASSERT_TRUE(OpenExisting(file));
    EXPECT_EQ(LastFileError, 0);

    ASSERT_TRUE(SeekFile(file, 8));
    char buf[16];
    std::uint16_t got = 99;
    // Two bytes remain after offset 8, so got becomes 2 although 16 were asked for.
    EXPECT_TRUE(ReadBlock(file, buf, sizeof buf, got));
    EXPECT_EQ(std::string(buf, got), "89") << "a short read at the end is no error";

    ASSERT_TRUE(SeekFile(file, 10));
    EXPECT_TRUE(WriteBlock(file, "ab", 2));
    EXPECT_FALSE(SeekFile(file, -1));
    EXPECT_EQ(LastFileError, 0) << "positioning leaves the code alone";
    EXPECT_EQ(host::FileClose(file.Handle), 0);
    EXPECT_EQ(Contents(path), "0123456789ab");
}

TEST_F(FileHelpers, OpenExistingOfAMissingFileFailsWithItsCode) {
    FileHandle file;
    AssignName(file, Str(PathOf("missing")));
    EXPECT_FALSE(OpenExisting(file));
    EXPECT_EQ(LastFileError, ENOENT);
    EXPECT_FALSE(fs::exists(PathOf("missing")));
}

TEST_F(FileHelpers, WriteFileAt) {
    std::string fresh = PathOf("fresh");
    EXPECT_EQ(WriteFile(Str(fresh), nullptr, 0), 0);
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
    EXPECT_EQ(ModeOf(fresh), 0600) << "only the owner may read what the program creates";

    std::string ten = Put("ten", "0123456789");
    EXPECT_EQ(WriteFileAt(Str(ten), "abc", 3, 2), 0);
    // Three bytes at offset 2 replace 234 and leave the rest: writing does not cut the file.
    EXPECT_EQ(Contents(ten), "01abc56789");
    EXPECT_EQ(WriteFile(Str(ten), nullptr, 0), 0);
    EXPECT_EQ(Contents(ten), "01abc56789") << "an existing file stays as it is";

    EXPECT_EQ(WriteFileAt(Str(ten), "xy", 2, 12), 0);
    // Offset 12 is two past the end, so two zero bytes fill the gap. The explicit length 14 keeps
    // the expected string from ending at them.
    EXPECT_EQ(Contents(ten), std::string("01abc56789\0\0xy", 14));

    EXPECT_EQ(WriteFile(Str(PathOf("no/such/dir")), "a", 1), ENOENT);
    EXPECT_EQ(WriteFile(Str(dir_.string()), "a", 1), EISDIR);
    EXPECT_EQ(WriteFileAt(Str(ten), "a", 1, -5), EINVAL);
    EXPECT_EQ(Contents(ten).size(), 14u);
}

TEST_F(FileHelpers, WildcardsInAWrittenNameAreLiteral) {
    std::string other = Put("a.log", "keep");
    EXPECT_EQ(WriteFile(Str(PathOf("*.log")), "new", 3), 0);
    EXPECT_EQ(Contents(other), "keep");
    EXPECT_EQ(Contents(PathOf("*.log")), "new");
}

TEST_F(FileHelpers, EmptyFile) {
    std::string path = Put("big", std::string(500, 'x'));
    EmptyFile(Str(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EmptyFile(Str(PathOf("new")));
    EXPECT_EQ(fs::file_size(PathOf("new")), 0u);
    EmptyFile(Str(PathOf("no/such/dir")));  // nothing to see, nothing breaks
}

TEST_F(FileHelpers, DeleteFilesMatchesInThePatternsDirectory) {
    Put("a.log", "a");
    Put("b.log", "b");
    Put(".hidden.log", "h");
    Put("keep.txt", "k");
    std::string readOnly = Put("ro.log", "r");
    fs::permissions(readOnly, fs::perms::owner_read);
    fs::create_directory(PathOf("dir.log"));
    fs::create_directory(PathOf("sub"));
    Put("sub/deep.log", "d");
    std::string outside = Put("sub/target", "t");
    fs::create_symlink(outside, PathOf("link.log"));

    DeleteFiles(Str(PathOf("*.log")));

    // symlink_status looks at the link itself, where plain exists would follow link.log to its
    // target.
    for (const char* gone : {"a.log", "b.log", ".hidden.log", "ro.log", "link.log"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(PathOf(gone)))) << gone;
    // The pattern does not reach into sub, and a directory is kept even when its name matches.
    for (const char* kept : {"keep.txt", "dir.log", "sub/deep.log", "sub/target"})
        EXPECT_TRUE(fs::exists(PathOf(kept))) << kept;
    EXPECT_EQ(Contents(outside), "t");

    DeleteFiles(Str(PathOf("*.none")));
    DeleteFiles(Str(PathOf("no/such/*")));
    EXPECT_TRUE(fs::exists(PathOf("keep.txt")));
}

TEST_F(FileHelpers, DeleteFilesNeverCutsANameToAnothersName) {
    // A directory whose path leaves room for 55 more characters of a 255-character name.
    std::string dir = dir_.string() + "/";
    while (dir.size() < 200) dir += "d/";
    fs::create_directories(dir);
    std::string longName = std::string(60, 'a') + "b";
    std::string prefixOfIt = dir + std::string(255 - dir.size(), 'a');
    // The long path has at least 261 characters. Cut to 255 it would be exactly prefixOfIt: with
    // dir at 200, the 61-character name loses 6 and becomes 55 times a.
    Put(fs::relative(dir + longName, dir_).string(), "long");
    Put(fs::relative(prefixOfIt, dir_).string(), "prefix");

    DeleteFiles(Str(dir + "*b"));

    EXPECT_TRUE(fs::exists(prefixOfIt)) << "a cut name must not delete this file";
    EXPECT_TRUE(fs::exists(dir + longName)) << "a name beyond 255 characters cannot be named";
}

TEST_F(FileHelpers, FileExists) {
    Put("a.log", "a");
    fs::create_directory(PathOf("dir"));
    EXPECT_TRUE(FileExists(Str(PathOf("a.log"))));
    EXPECT_TRUE(FileExists(Str(PathOf("dir"))));
    // The name is taken as a pattern here, unlike in WriteFile, where * is literal.
    EXPECT_TRUE(FileExists(Str(PathOf("*.log"))));
    EXPECT_FALSE(FileExists(Str(PathOf("missing"))));
    EXPECT_FALSE(FileExists(Str(PathOf("*.txt"))));
    EXPECT_FALSE(FileExists(Str(PathOf("no/such/a.log"))));
    // Str keeps the trailing NUL, but a C string would end there and name a.log, so the lookup
    // must say no.
    EXPECT_FALSE(FileExists(Str(std::string(PathOf("a.log")) + std::string(1, '\0'))));
}

TEST(PathText, ExtractDirAndStripExt) {
    struct Case {
        const char* path;
        const char* dir;
        const char* stripped;
    } cases[] = {
        {"/var/log/session.log", "/var/log/", "/var/log/session"},
        {"session.log", "", "session"},
        {"/opt/my.apps/client.bin", "/opt/my.apps/", "/opt/my"},
        {"logs/", "logs/", "logs/"},
        {"/", "/", "/"},
        {"C:\\LOGS\\SESSION.LOG", "", "C:\\LOGS\\SESSION"},
        {"noext", "", "noext"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // The slash is the only separator and stays on the result, so the backslash path has no
        // directory. StripExt cuts at the first dot anywhere, even in a directory name:
        // /opt/my.apps/client.bin becomes /opt/my.
        EXPECT_EQ(ExtractDir(Str(c.path)).ToString(), c.dir) << c.path;
        EXPECT_EQ(StripExt(Str(c.path)).ToString(), c.stripped) << c.path;
    }
}

}  // namespace
