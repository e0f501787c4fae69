/*
 * Checks a windowed file buffer against real files in a per-test directory. The tests drive the
 * object through Init, Open, Seek, Read, Write and Close, then look at the same path through
 * separate streams or file-system calls, which shows whether bytes are still in the window or
 * already on disk. Most tests pin a single rule; the last mixes the operations at random and
 * compares the results with a string.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "util/buffered_file.h"
#include "util/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class BufferedFileTest : public TempDirTest {
   protected:
    // Both flags are true, so a missing file is created and an existing one emptied. The check is
    // EXPECT because ASSERT returns without a value and this method must return the object.
    std::unique_ptr<BufferedFile> OpenNew(const std::string& name, std::uint16_t window = 32768) {
        auto file = BufferedFile::Init(window);
        EXPECT_TRUE(file && file->Open(Str(PathOf(name)), true, true));
        return file;
    }

    static std::string Pattern(std::size_t size) {
        std::string bytes(size, '\0');
        // Since 7 and 26 share no factor, the bytes run through 26 different letters (a, h, o, v,
        // c and so on) before repeating, so data taken from a wrong offset differs unless the
        // shift is a multiple of 26.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char('a' + i * 7 % 26);
        return bytes;
    }

    // Makes a single Read call and trims the result to the count delivered. A short or empty
    // result is how callers see the end of the file; Read itself must still return true.
    static std::string ReadAll(BufferedFile& file, std::uint16_t count) {
        std::string out(count, '\0');
        std::uint16_t got = 0;
        EXPECT_TRUE(file.Read(out.data(), count, got));
        out.resize(got);
        return out;
    }
};

TEST_F(BufferedFileTest, InitWithoutWindowYieldsNoObject) {
    EXPECT_EQ(BufferedFile::Init(0), nullptr);
    EXPECT_NE(BufferedFile::Init(1), nullptr);
}

TEST_F(BufferedFileTest, OpenMissingFile) {
    auto file = BufferedFile::Init(64);
    std::string path = PathOf("new.log");
    EXPECT_FALSE(file->Open(Str(path), false, false));
    EXPECT_FALSE(fs::exists(path)) << "nothing created without CreateIfMissing";

    // Starting at 7 shows that a failed Read still sets the count to zero. After the failed Open
    // these calls are refused, yet the same object can be opened later.
    std::uint16_t got = 7;
    char buf[4];
    EXPECT_FALSE(file->Write("abc", 3));
    EXPECT_FALSE(file->Read(buf, 4, got));
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(file->Close());

    EXPECT_TRUE(file->Open(Str(path), true, false));
    EXPECT_EQ(fs::file_size(path), 0u);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the log holds private conversations";
    EXPECT_TRUE(file->Close());
}

TEST_F(BufferedFileTest, OpenExistingKeepsOrReplacesIt) {
    std::string path = Put("old.log", Pattern(1000));
    auto file = BufferedFile::Init(64);
    ASSERT_TRUE(file->Open(Str(path), true, false));
    EXPECT_EQ(file->QuerySize(), 1000);
    EXPECT_EQ(file->GetPos(), 0);
    EXPECT_EQ(ReadAll(*file, 10), Pattern(10));

    ASSERT_TRUE(file->Open(Str(path), true, true)) << "reopening closes the first";
    EXPECT_EQ(file->QuerySize(), 0);
    EXPECT_EQ(fs::file_size(path), 0u);
    // The read before reopening had put old bytes in the window; an empty result shows they are
    // not served for the emptied file.
    EXPECT_EQ(ReadAll(*file, 10), "");
}

TEST_F(BufferedFileTest, ReplacesAReadOnlyFile) {
    std::string path = Put("ro.log", "old contents");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto file = BufferedFile::Init(64);
    ASSERT_TRUE(file->Open(Str(path), true, true));
    EXPECT_TRUE(file->Write("new", 3));
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(Contents(path), "new");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(BufferedFileTest, WildcardNamesAreTakenLiterally) {
    std::string other = Put("a.log", "keep");
    std::string similar = Put("abc", "keep too");

    auto file = BufferedFile::Init(64);
    EXPECT_FALSE(file->Open(Str(PathOf("a*")), false, false)) << "a* names no existing file";
    ASSERT_TRUE(file->Open(Str(PathOf("*.log")), true, false)) << "created under its own name";
    EXPECT_TRUE(file->Write("x", 1));
    // Reopening closes the file holding x and then empties it, so y alone remains. A pattern match
    // here could have hit a.log instead.
    ASSERT_TRUE(file->Open(Str(PathOf("*.log")), true, true));
    EXPECT_TRUE(file->Write("y", 1));
    EXPECT_TRUE(file->Close());

    EXPECT_EQ(Contents(other), "keep");
    EXPECT_EQ(Contents(similar), "keep too");
    EXPECT_EQ(Contents(PathOf("*.log")), "y");
    EXPECT_FALSE(fs::exists(PathOf("a*")));
}

TEST_F(BufferedFileTest, ManySmallWritesReachTheDiskAWindowAtATime) {
    auto file = OpenNew("session.log");
    std::string all = Pattern(40000);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(file->Write(all.data() + i * 400, 400));
    // The 82nd write crosses the window's end: 81 * 400 = 32400, so 368 of its bytes complete the
    // first 32768. The last 7232 bytes wait in memory until Close.
    EXPECT_EQ(Contents(PathOf("session.log")), all.substr(0, 32768));
    EXPECT_EQ(file->GetPos(), 40000);
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(Contents(PathOf("session.log")), all);
}

TEST_F(BufferedFileTest, OneLargeWriteKeepsTheTailInTheWindow) {
    auto file = OpenNew("big.log");
    std::string all = Pattern(40000);
    ASSERT_TRUE(file->Write(all.data(), 40000));
    EXPECT_EQ(fs::file_size(PathOf("big.log")), 32768u);
    file.reset();  // destroying an open object writes out the rest
    EXPECT_EQ(Contents(PathOf("big.log")), all);
}

TEST_F(BufferedFileTest, SeekInsideTheWindowTouchesNoFile) {
    auto file = OpenNew("w.log", 64);
    ASSERT_TRUE(file->Write("0123456789", 10));
    EXPECT_TRUE(file->Seek(3));
    EXPECT_EQ(ReadAll(*file, 4), "3456");
    // The read moved the position from 3 to 7, so ab replaces bytes 7 and 8 and the position
    // becomes 9. The old byte 9 must survive, and the refused Seek must not move the position.
    EXPECT_TRUE(file->Write("ab", 2));
    EXPECT_EQ(fs::file_size(PathOf("w.log")), 0u);
    EXPECT_FALSE(file->Seek(-1));
    EXPECT_EQ(file->GetPos(), 9);
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(Contents(PathOf("w.log")), "0123456ab9");
}

TEST_F(BufferedFileTest, ReadAtAndNearTheEnd) {
    std::string path = Put("r.log", Pattern(100));
    auto file = BufferedFile::Init(16);
    ASSERT_TRUE(file->Open(Str(path), false, false));
    ASSERT_TRUE(file->Seek(100));
    EXPECT_EQ(ReadAll(*file, 10), "");
    ASSERT_TRUE(file->Seek(96));
    EXPECT_EQ(ReadAll(*file, 10), Pattern(100).substr(96));
    EXPECT_EQ(file->GetPos(), 100);
    ASSERT_TRUE(file->Seek(0));
    EXPECT_EQ(ReadAll(*file, 100), Pattern(100)) << "across several windows";
}

TEST_F(BufferedFileTest, SeekPastTheEndWritesNoUnloadedOrStaleBytes) {
    std::string want = std::string(100, 'x') + std::string(20, '\0') + "END";
    // From the middle: bytes 80 to 99 were never loaded.
    std::string middle = Put("middle.log", std::string(100, 'x'));
    auto file = BufferedFile::Init(64);
    ASSERT_TRUE(file->Open(Str(middle), false, false));
    // Offset 120 is within 64 bytes of 80, so both can fall in one window. The x bytes from 80 to
    // 99 must come through unchanged, and 100 to 119 must become zeros.
    ASSERT_TRUE(file->Seek(80));
    ASSERT_TRUE(file->Seek(120));
    ASSERT_TRUE(file->Write("END", 3));
    ASSERT_TRUE(file->Close());
    EXPECT_EQ(Contents(middle), want);

    // From a window that reaches the end: the gap must not carry what an
    // earlier window left in the buffer.
    std::string end = Put("end.log", std::string(100, 'x'));
    ASSERT_TRUE(file->Open(Str(end), false, false));
    EXPECT_EQ(ReadAll(*file, 64), std::string(64, 'x'));
    ASSERT_TRUE(file->Seek(90));
    EXPECT_EQ(ReadAll(*file, 10), std::string(10, 'x'));
    ASSERT_TRUE(file->Seek(120));
    ASSERT_TRUE(file->Write("END", 3));
    ASSERT_TRUE(file->Close());
    EXPECT_EQ(Contents(end), want);
}

TEST_F(BufferedFileTest, FileCutWhileOpenEndsReadsAndTakesWrites) {
    alarm(10);  // a read that never ends fails the run instead of hanging it
    std::string path = Put("cut.log", Pattern(1000));
    auto file = BufferedFile::Init(64);
    ASSERT_TRUE(file->Open(Str(path), false, false));
    fs::resize_file(path, 20);

    ASSERT_TRUE(file->Seek(500));
    EXPECT_EQ(ReadAll(*file, 10), "") << "ends instead of waiting for bytes that are gone";
    ASSERT_TRUE(file->Seek(10));
    EXPECT_EQ(ReadAll(*file, 50), Pattern(20).substr(10));

    ASSERT_TRUE(file->Seek(500));
    ASSERT_TRUE(file->Write("tail", 4));
    ASSERT_TRUE(file->Close());
    // The 20 kept bytes plus 480 zeros reach offset 500, where the 4 new bytes go.
    EXPECT_EQ(Contents(path), Pattern(20) + std::string(480, '\0') + "tail");
    // The alarm belongs to the whole process and would otherwise kill a later test.
    alarm(0);
}

// Random seeks, reads and writes against a plain string that does the same.
// A seek past the end is followed by a write, so the gap belongs to the file.
TEST_F(BufferedFileTest, MatchesAPlainModelUnderRandomUse) {
    // Size 1 is the smallest window Init accepts, 7 is smaller than many transfers, and 64 exceeds
    // the largest transfer of 20 bytes. Seeding with the window size makes a failing step
    // repeatable.
    for (std::uint16_t window : {1, 7, 64}) {
        std::mt19937 random(window);
        std::string model = Pattern(50);
        std::string path = Put("model.log", model);
        auto file = BufferedFile::Init(window);
        ASSERT_TRUE(file->Open(Str(path), false, false));
        std::size_t pos = 0;
        auto write = [&](std::size_t count, char fill) {
            std::string bytes(count, fill);
            ASSERT_TRUE(file->Write(bytes.data(), std::uint16_t(count)));
            if (count == 0) return;
            // Growing comes first because replace throws when pos is past the end. With 50 bytes,
            // pos 55 and count 3, the model grows to 58 and bytes 50 to 54 become zeros.
            model.resize(std::max(model.size(), pos + count), '\0');
            model.replace(pos, count, bytes);
            pos += count;
        };
        for (int step = 0; step < 3000; ++step) {
            SCOPED_TRACE("window " + std::to_string(window) + " step " + std::to_string(step));
            std::size_t count = random() % 20;
            char fill = char('A' + step % 26);
            switch (random() % 4) {
                case 0:
                    pos = random() % (model.size() + 20);
                    ASSERT_TRUE(file->Seek(std::int32_t(pos)));
                    // count may be 0, so one is added to make sure the gap becomes part of the
                    // file.
                    if (pos > model.size()) write(count + 1, fill);
                    break;
                case 1: {
                    std::string expect = pos < model.size() ? model.substr(pos, count) : "";
                    ASSERT_EQ(ReadAll(*file, std::uint16_t(count)), expect) << "at " << pos;
                    pos += expect.size();
                    break;
                }
                default:
                    write(count, fill);
            }
            ASSERT_EQ(std::size_t(file->GetPos()), pos);
        }
        ASSERT_TRUE(file->Close());
        EXPECT_EQ(Contents(path), model) << "window " << window;
    }
}

}  // namespace
