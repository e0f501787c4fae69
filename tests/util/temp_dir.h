// A fresh directory under the system's temporary directory for one test,
// removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempDirTest : public ::testing::Test {
   protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vimo-test-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of
        // pattern, which afterwards holds the name of the directory it created.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Removing entries needs write and search rights on the directory, which a test may have
        // taken away. The error_code overloads keep cleanup from throwing.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    std::string Put(const std::string& name, const std::string& bytes) {
        std::string path = PathOf(name);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir_;
};
