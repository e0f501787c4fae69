// The retry rule against a host that refuses on demand.
#include <gtest/gtest.h>

#include <functional>

#include "fakes/fake_files.h"
#include "util/file_helpers.h"

namespace {

using fake_files::Attempts;
using fake_files::Op;

class FileRetry : public ::testing::Test {
   protected:
    void SetUp() override { Fresh(); }

    // An empty fake host with the 10-byte file "data" bound to file_.
    void Fresh() {
        fake_files::Reset();
        fake_files::PutFile("data", "0123456789");
        AssignName(file_, Str("data"));
    }

    FileHandle file_;
};

// One row per host call that is repeated when access is denied: op selects the call to refuse and
// count, and run invokes the helper on a handle and returns its success.
struct RetriedOp {
    const char* name;
    Op op;
    std::function<bool(FileHandle&)> run;
};

const RetriedOp kRetriedOps[] = {
    {"OpenExisting", Op::OpenExisting, [](FileHandle& f) { return OpenExisting(f); }},
    {"ReadBlock", Op::Read,
     [](FileHandle& f) {
         char buf[4];
         std::uint16_t got;
         return ReadBlock(f, buf, 4, got);
     }},
    {"WriteBlock", Op::Write, [](FileHandle& f) { return WriteBlock(f, "abcd", 4); }},
};

TEST_F(FileRetry, AccessDeniedIsTriedUpTo150TimesInAll) {
    for (const auto& r : kRetriedOps) {
        Fresh();
        // Reading and writing need an open handle; before is taken afterwards so that this setup
        // does not count.
        if (r.op != Op::OpenExisting) {
            ASSERT_TRUE(OpenExisting(file_));
        }
        int before = Attempts(r.op);

        // 1000 refusals exceed the limit of 150, so the helper gives up first and the host's code
        // stays in LastFileError.
        fake_files::Refuse(r.op, 1000, EACCES);
        EXPECT_FALSE(r.run(file_)) << r.name;
        EXPECT_EQ(Attempts(r.op) - before, 150) << r.name;
        EXPECT_EQ(LastFileError, EACCES) << r.name;

        // This replaces the refusals still pending. Two failures and a success make three
        // attempts, 150 + 3 = 153, and the success resets LastFileError to 0.
        fake_files::Refuse(r.op, 2, EACCES);
        EXPECT_TRUE(r.run(file_)) << r.name;
        EXPECT_EQ(Attempts(r.op) - before, 153) << r.name << ": success at the third attempt";
        EXPECT_EQ(LastFileError, 0) << r.name;

        fake_files::Refuse(r.op, 149, EACCES);
        EXPECT_TRUE(r.run(file_)) << r.name << ": the 150th attempt still counts";
    }
}

TEST_F(FileRetry, OtherErrorsFailAtOnce) {
    for (const auto& r : kRetriedOps) {
        Fresh();
        if (r.op != Op::OpenExisting) {
            ASSERT_TRUE(OpenExisting(file_));
        }
        int before = Attempts(r.op);
        // With 1000 refusals waiting, a count of 1 shows that this code ends the operation without
        // another try.
        fake_files::Refuse(r.op, 1000, EIO);
        EXPECT_FALSE(r.run(file_)) << r.name;
        EXPECT_EQ(Attempts(r.op) - before, 1) << r.name;
        EXPECT_EQ(LastFileError, EIO) << r.name;
    }
}

TEST_F(FileRetry, ShortWriteFailsWith101WithoutRetry) {
    ASSERT_TRUE(OpenExisting(file_));
    // The host takes 2 of the 4 bytes, and WriteBlock must report that as a failure with a code of
    // its own.
    fake_files::ShortenNextWrite(2);
    EXPECT_FALSE(WriteBlock(file_, "abcd", 4));
    EXPECT_EQ(LastFileError, kShortWrite);
    EXPECT_EQ(Attempts(Op::Write), 1);
}

TEST_F(FileRetry, WriteFileAtReportsTheFirstFailureAndAlwaysCloses) {
    fake_files::Refuse(Op::OpenExisting, 1000, EACCES);
    EXPECT_EQ(WriteFile(Str("data"), "x", 1), EACCES);
    EXPECT_EQ(Attempts(Op::OpenExisting), 150);
    // Clears the refusals left over after 150 attempts, so the later cases can open data.
    fake_files::Refuse(Op::OpenExisting, 0);

    // A single refusal is enough: a second attempt at creating would succeed and return 0.
    fake_files::Refuse(Op::Create, 1, EACCES);
    EXPECT_EQ(WriteFile(Str("new"), "x", 1), EACCES);
    EXPECT_EQ(Attempts(Op::Create), 1) << "creation is not retried";
    EXPECT_FALSE(fake_files::Exists("new"));

    fake_files::Refuse(Op::Write, 1, ENOSPC);
    fake_files::Refuse(Op::Close, 1, EIO);
    EXPECT_EQ(WriteFile(Str("data"), "x", 1), ENOSPC) << "the first failure's code wins";
    EXPECT_EQ(fake_files::OpenCount(), 1) << "the refused close left it open";

    fake_files::Refuse(Op::Seek, 1, EINVAL);
    EXPECT_EQ(WriteFile(Str("data"), "x", 1), EINVAL);
    // The count staying at 1 means that this call's handle was closed; the one counted is from the
    // refused close above.
    EXPECT_EQ(fake_files::OpenCount(), 1) << "closed after the failed positioning";

    fake_files::Refuse(Op::Close, 1, EIO);
    EXPECT_EQ(WriteFile(Str("data"), "x", 1), EIO)
        << "a close error counts when all else went well";
    // The byte had already replaced the 0 when closing failed, so an error code does not mean the
    // file is unchanged.
    EXPECT_EQ(fake_files::Contents("data"), "x123456789");
}

TEST_F(FileRetry, DeleteClearsReadOnlyForTheSecondAttempt) {
    fake_files::PutFile("logs/ro.log", "r", true);
    fake_files::PutFile("logs/a.log", "a");
    fake_files::PutDirectory("logs/dir.log");
    fake_files::PutFile("logs/keep.txt", "k");
    DeleteFiles(Str("logs/*.log"));
    EXPECT_FALSE(fake_files::Exists("logs/ro.log"));
    EXPECT_FALSE(fake_files::Exists("logs/a.log"));
    EXPECT_TRUE(fake_files::Exists("logs/dir.log"));
    EXPECT_TRUE(fake_files::Exists("logs/keep.txt"));
    EXPECT_EQ(Attempts(Op::Delete), 5) << "ro.log and dir.log twice, a.log once";
    // Write access is granted after a refused delete, once for ro.log and once for dir.log. The
    // directory's second delete fails too, and it stays.
    EXPECT_EQ(Attempts(Op::MakeWritable), 2);
}

TEST_F(FileRetry, FileExistsLooksTwiceBeforeSayingNo) {
    EXPECT_FALSE(FileExists(Str("missing")));
    EXPECT_EQ(Attempts(Op::Search), 2);

    // The second lookup makes up for the failed first one: 2 + 2 = 4.
    fake_files::Refuse(Op::Search, 1, EIO);
    EXPECT_TRUE(FileExists(Str("data")));
    EXPECT_EQ(Attempts(Op::Search), 4);

    EXPECT_TRUE(FileExists(Str("data")));
    EXPECT_EQ(Attempts(Op::Search), 5) << "one lookup is enough when it finds the file";
}

}  // namespace
