// File digests, the build checksum and the update file places.

#include "backend/update/paths.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "storage/test_support.hpp"
#include "util/md5.hpp"

namespace backend::update::detail_paths_test {

using namespace std::chrono_literals;

// Opens with truncation, so a rewrite with shorter content leaves only the new bytes. The tests
// below that swap or empty a file depend on this.
void write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each case is checked twice. The in-memory util::md5_hex must give the expected text, and
// file_md5 over a file holding the same bytes must agree with it. This includes the empty text,
// which exercises a file that yields no block at all.
TEST(UpdatePaths, Md5TextDigestReproducesTheReferenceValues) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  storage::test::TempDir dir;
  for (const auto& [text, digest] : cases) {
    EXPECT_EQ(util::md5_hex(text), digest) << text;
    // The one file "f" is overwritten for every case.
    write(dir.path() / "f", text);
    EXPECT_EQ(file_md5(dir.path() / "f"), digest) << text;
  }
}

TEST(UpdatePaths, FileDigestStreamsBlocksOfAnySize) {
  storage::test::TempDir dir;
  std::string data;
  // 8192 * 3 + 17 = 24593 bytes: three full 8 KiB blocks and a 17-byte tail, so a short final read
  // is part of the stream. The formula gives varied byte values rather than one repeated byte.
  for (int i = 0; i < 8192 * 3 + 17; ++i) data.push_back(static_cast<char>(i * 31 % 251));
  write(dir.path() / "f", data);
  EXPECT_EQ(file_md5(dir.path() / "f"), util::md5_hex(data));
  // Failures surface as std::error_code values that compare with std::errc: a missing path gives
  // no_such_file_or_directory and a directory gives is_a_directory.
  EXPECT_EQ(file_md5(dir.path() / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(file_md5(dir.path()).error(), std::errc::is_a_directory);
}

// The empty handler exists only so that SIGUSR1 interrupts a blocked read instead of taking the
// signal's default action.
extern "C" void ignore_signal(int) {}

// A read the system interrupts is repeated: the digest of a pipe whose reader is interrupted by
// signals while it waits is still the digest of everything written.
TEST(UpdatePaths, FileDigestRepeatsInterruptedReads) {
  storage::test::TempDir dir;
  const auto fifo = dir.path() / "fifo";
  // A FIFO keeps the reader blocked inside read() between writes, which a regular file would never
  // do.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = &ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
  // previous keeps the old disposition so it can be put back once the reader has finished.
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  std::atomic<bool> done = false;
  std::expected<std::string, std::error_code> digest;
  // The reader thread writes digest and done; the main thread reads them only after join.
  std::thread reader([&] {
    digest = file_md5(fifo);
    done = true;
  });
  // Opening a FIFO for writing waits until the other end is opened for reading, so this line does
  // not return before file_md5 has opened the path in the reader thread.
  std::ofstream writer(fifo, std::ios::binary);  // opens once the reader has
  std::string written;
  for (int round = 0; round < 5; ++round) {
    // Rounds 0 to 4 write 1000 to 1004 bytes of 'a' to 'e', 5010 bytes in all, and collect them in
    // written.
    const std::string piece(1000 + round, static_cast<char>('a' + round));
    writer.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    writer.flush();
    written += piece;
    // The pause lets the reader drain the piece and block again, so the three signals that follow
    // hit a waiting read.
    std::this_thread::sleep_for(20ms);  // the reader blocks in read() again
    for (int i = 0; i < 3; ++i) {
      ::pthread_kill(reader.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(5ms);
    }
  }
  // Closing the write end gives the reader end-of-file, which ends the digest and lets join
  // return.
  writer.close();
  reader.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(done);
  // The digest must equal the digest of all 5010 written bytes, so no interrupted read lost or
  // repeated data.
  EXPECT_EQ(digest, util::md5_hex(written));
}

TEST(UpdatePaths, BuildChecksumIsTheDigestOfBothDigestsInOrder) {
  storage::test::TempDir dir;
  const auto resources = dir.path() / "resources";
  std::filesystem::create_directories(resources);
  const auto program = dir.path() / "tessel-service";
  write(program, "program bytes");
  write(resources / "app.asar", "package bytes");
  // The outer digest is taken over the two 32-character hex texts joined into 64 characters,
  // program first.
  const auto expected = util::md5_hex(util::md5_hex("program bytes") + util::md5_hex("package bytes"));
  EXPECT_EQ(build_checksum(resources, program), expected);

  // Swapped contents give another checksum; so does a change of either file.
  write(program, "package bytes");
  write(resources / "app.asar", "program bytes");
  // After the swap the joined text is the package digest followed by the program digest, so the
  // order alone changes the checksum.
  EXPECT_NE(build_checksum(resources, program), expected);
  write(program, "");
  // An empty program file still contributes the digest of empty content.
  EXPECT_EQ(build_checksum(resources, program),
            util::md5_hex(util::md5_hex("") + util::md5_hex("program bytes")));

  // A missing package: not found. A missing program: not found, and the package is never read
  // (a folder in its place would fail differently).
  std::filesystem::remove(resources / "app.asar");
  // With app.asar missing, the program is readable, so the error comes from the package.
  EXPECT_EQ(build_checksum(resources, program).error(), std::errc::no_such_file_or_directory);
  std::filesystem::create_directories(resources / "app.asar");
  // A folder named app.asar fails with is_a_directory, which tells a read of it apart from a
  // missing file.
  EXPECT_EQ(build_checksum(resources, program).error(), std::errc::is_a_directory);
  // The package is still a folder here, yet the error is no_such_file_or_directory. That shows the
  // missing program stopped the checksum before the package was opened.
  EXPECT_EQ(build_checksum(resources, dir.path() / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST(UpdatePaths, TheRunningProgramIsReadByDefault) {
  storage::test::TempDir dir;
  write(dir.path() / "app.asar", "x");
  // The test binary's own digest, read through the same path as the default program argument.
  const auto own = file_md5("/proc/self/exe");
  ASSERT_TRUE(own.has_value());
  // *own is already hex text, so it is joined directly with the package's digest.
  EXPECT_EQ(build_checksum(dir.path()), util::md5_hex(*own + util::md5_hex("x")));
}

TEST(UpdatePaths, Places) {
  EXPECT_EQ(releases_dir("data"), std::filesystem::path("data/updates/releases"));
  EXPECT_EQ(archive_name("42"), "42.zip");
  // An empty id is not refused here and gives ".zip".
  EXPECT_EQ(archive_name(""), ".zip");
  EXPECT_EQ(archive_name("Ab 7"), "Ab 7.zip");
  EXPECT_EQ(archive_path("data", "42"), std::filesystem::path("data/updates/releases/42.zip"));
  // The stem "42" is kept and "..zip.clone" is appended, so the dot appears twice.
  EXPECT_EQ(copy_path(archive_path("data", "42")), std::filesystem::path("data/updates/releases/42..zip.clone"));
  // For ".zip" the whole name counts as the stem, because a name that only starts with a dot has
  // no extension.
  EXPECT_EQ(copy_path(archive_path("data", "")), std::filesystem::path("data/updates/releases/.zip..zip.clone"));
  // In "1.2.zip" only ".zip" is the extension, so the stem "1.2" keeps its inner dot.
  EXPECT_EQ(copy_path(archive_path("data", "1.2")), std::filesystem::path("data/updates/releases/1.2..zip.clone"));
  EXPECT_EQ(installer_path("data"), std::filesystem::path("data/up2.exe"));
}

// "", "." and "a b" are accepted. Any "/" or "\" is refused, as is ".." even inside a name like
// "x..y", and an id with a NUL byte.
TEST(UpdatePaths, ReleaseIdsThatCouldLeaveTheReleasesFolderAreRefused) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"42", true},   {"", true},      {"1.2.3", true},  {".", true},     {"a b", true},
      {"../x", false}, {"a/b", false}, {"a\\b", false}, {"/abs", false}, {"..", false},
      {"x..y", false}, {std::string("4\0" "2", 3), false},
  };
  // The NUL case is built with an explicit length of 3, because a C string literal alone would end
  // at the NUL.
  for (const auto& [id, valid] : cases) EXPECT_EQ(valid_release_id(id), valid) << id;
}

}  // namespace backend::update::detail_paths_test
