// Unpacking the installer from release archives made with libzip (and damaged byte by byte).

#include "backend/update/unpack.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/test_support.hpp"
#include "backend/update/archive.hpp"
#include "backend/update/paths.hpp"
#include "fake_backoffice/release_archive.hpp"
#include "storage/test_support.hpp"

namespace backend::update::detail_unpack_test {

namespace archives = fake_backoffice::archives;
using archives::Packing;

// Creates the parent folders first, so the first offer in a fresh temporary folder succeeds;
// truncation makes each offer replace the earlier archive whole.
void write(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An installer larger than one block of the copy loop.
std::string installer_bytes() {
  // Deterministic, so two calls give the same bytes and a test can compare the unpacked file
  // against a fresh call; the loop stops at the first size of 40000 or more.
  std::string data = "#!/bin/sh\n";
  while (data.size() < 40000) data += "echo line " + std::to_string(data.size()) + "\n";
  return data;
}

// Every test gets its own TempDir, so the data folder starts empty apart from what the test
// writes.
class Unpacking : public ::testing::Test {
 protected:
  std::filesystem::path data() const { return dir.path() / "data"; }
  std::filesystem::path archive() const { return data() / "updates" / "releases" / "42.zip"; }
  // The side copy these tests expect beside archive 42.zip; it must be gone after a success and
  // must stay after a failure.
  std::filesystem::path copy() const { return data() / "updates" / "releases" / "42..zip.clone"; }
  std::filesystem::path installer() const { return data() / "up2.exe"; }
  void offer(const std::string& bytes) { write(archive(), bytes); }
  // Always unpacks 42.zip, the archive that offer writes.
  Result<std::filesystem::path> unpack() { return unpack_installer(data(), "42.zip"); }

  storage::test::TempDir dir;
};

TEST_F(Unpacking, StoredAndDeflatedInstallersAreWrittenWithMode0700) {
  for (const auto packing : {Packing::Stored, Packing::Deflated}) {
    const auto bytes = archives::zip({{"readme.txt", "hello", Packing::Deflated}, {"up2.exe", installer_bytes(), packing}});
    offer(bytes);
    // A stale side copy is planted on each pass, and the success must still remove it.
    write(copy(), "a copy left over from an earlier failure");
    auto unpacked = unpack();
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(*unpacked, installer());
    EXPECT_EQ(read(installer()), installer_bytes());
    struct stat info {};
    ASSERT_EQ(::stat(installer().c_str(), &info), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits in the comparison, so the mode
    // must be exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(copy()));
    EXPECT_EQ(read(archive()), bytes);  // the archive itself is unchanged
  }
}

TEST_F(Unpacking, OnlyTheTopLevelEntryOfThatExactNameCounts) {
  // Near misses: another case, a subfolder, parent and absolute paths, a trailing space and a
  // shorter name; none may be taken for the installer.
  const std::vector<std::string> names = {"UP2.EXE", "setup/up2.exe", "../up2.exe", "/up2.exe", "up2.exe ", "up2.ex"};
  // An installer already in place must survive every failed run untouched.
  write(installer(), "an earlier installer");
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    offer(archives::zip({{name, "#!/bin/sh\n"}}));
    auto unpacked = unpack();
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().text(), "specified file not found in archive");
    // The same text reaches the client reply, with code 1 and no third field.
    EXPECT_EQ(unpacked.error().to_reply(), (ErrorReply{1, "specified file not found in archive", std::nullopt}));
    EXPECT_EQ(read(installer()), "an earlier installer");
    EXPECT_TRUE(std::filesystem::exists(copy()));  // the copy stays after a failure
    // Neither the folder above data nor the updates folder may receive an up2.exe, whatever path
    // the entry name gives.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "up2.exe"));
    EXPECT_FALSE(std::filesystem::exists(data() / "updates" / "up2.exe"));
  }
}

// A method libzip knows but the installer may not use (6: imploded).
constexpr std::uint16_t kImploded = 6;

TEST_F(Unpacking, EntryFaultsInTheirOrder) {
  const std::string script = installer_bytes();
  const auto deflated = archives::zip({{"up2.exe", script}});
  struct Case {
    const char* what;
    std::string archive;
    std::string text;
  };
  // Order of the checks: encryption is reported even over a broken local header, a broken local
  // header wins over an unsupported method, and the method is reported only when the header is
  // sound.
  const std::vector<Case> cases = {
      {"encrypted", archives::zip({{"up2.exe", script, Packing::Deflated, true}}),
       "unsupported Zip archive: Password required to decrypt file"},
      {"encrypted with a broken local header",
       archives::with_broken_local_header(archives::zip({{"up2.exe", script, Packing::Stored, true}}), "up2.exe"),
       "unsupported Zip archive: Password required to decrypt file"},
      {"broken local header", archives::with_broken_local_header(deflated, "up2.exe"),
       "invalid Zip archive: Invalid local file header"},
      {"broken local header of another method",
       archives::with_broken_local_header(archives::with_method(deflated, "up2.exe", kImploded), "up2.exe"),
       "invalid Zip archive: Invalid local file header"},
      {"bzip2", archives::zip({{"up2.exe", script, Packing::Bzip2}}),
       "unsupported Zip archive: Compression method not supported"},
      {"method field patched", archives::with_method(deflated, "up2.exe", kImploded),
       "unsupported Zip archive: Compression method not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed before each case, so the check below shows that this case wrote nothing.
    std::filesystem::remove(installer());
    offer(c.archive);
    auto unpacked = unpack();
    ASSERT_FALSE(unpacked);
    ASSERT_NE(unpacked.error().get<Error::ZipError>(), nullptr) << unpacked.error();
    EXPECT_EQ(unpacked.error().text(), c.text);
    EXPECT_FALSE(std::filesystem::exists(installer()));  // the installer is not touched
  }
}

TEST_F(Unpacking, AnHtmlPageIsNoArchive) {
  // A gateway error page saved in place of the archive; only the kind and the text's prefix are
  // pinned, not the reason.
  offer("<html><body>502 Bad Gateway</body></html>\n");
  auto unpacked = unpack();
  ASSERT_FALSE(unpacked);
  const auto* zip = unpacked.error().get<Error::ZipError>();
  ASSERT_NE(zip, nullptr) << unpacked.error();
  EXPECT_EQ(zip->kind, ZipError::Kind::InvalidArchive);
  EXPECT_TRUE(unpacked.error().text().starts_with("invalid Zip archive: ")) << unpacked.error().text();
}

TEST_F(Unpacking, ACrcMismatchIsAnIoErrorAfterAPartialWrite) {
  // The checksum is known only once the stored data has been read through, so the installer file
  // already has bytes when the failure comes; it is an I/O error, not a ZipError, and the side
  // copy stays.
  offer(archives::with_flipped_crc(archives::zip({{"up2.exe", installer_bytes(), Packing::Stored}}), "up2.exe"));
  auto unpacked = unpack();
  ASSERT_FALSE(unpacked);
  const auto* io = unpacked.error().get<Error::IoError>();
  ASSERT_NE(io, nullptr) << unpacked.error();
  EXPECT_EQ(io->error, make_error_code(ArchiveErrc::invalid_checksum));
  EXPECT_EQ(unpacked.error().text(), "Invalid checksum");
  EXPECT_GT(std::filesystem::file_size(installer()), 0u);
  EXPECT_TRUE(std::filesystem::exists(copy()));
}

TEST_F(Unpacking, AMissingArchiveFailsAtTheCopy) {
  // No archive was offered, so the first step, copying the archive aside, fails with ENOENT and
  // leaves neither file behind.
  auto unpacked = unpack();
  ASSERT_FALSE(unpacked);
  ASSERT_NE(unpacked.error().get<Error::IoError>(), nullptr) << unpacked.error();
  EXPECT_EQ(unpacked.error().get<Error::IoError>()->error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(std::filesystem::exists(copy()));
  EXPECT_FALSE(std::filesystem::exists(installer()));
}

TEST_F(Unpacking, TheArchiveOfAnEmptyIdHasItsOwnCopy) {
  // An archive named .zip, with an empty stem, still unpacks, and no .zip..zip.clone is left
  // behind.
  write(data() / "updates" / "releases" / ".zip", archives::zip({{"up2.exe", "x"}}));
  auto unpacked = unpack_installer(data(), ".zip");
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(read(installer()), "x");
  EXPECT_FALSE(std::filesystem::exists(data() / "updates" / "releases" / ".zip..zip.clone"));
}

TEST_F(Unpacking, AnInstallerThatCannotBeWrittenIsAnIoError) {
  offer(archives::zip({{"up2.exe", "x"}}));
  // Opening the installer for writing then fails with EISDIR, which comes back as an I/O error.
  std::filesystem::create_directories(installer());  // a folder where the file should go
  auto unpacked = unpack();
  ASSERT_FALSE(unpacked);
  ASSERT_NE(unpacked.error().get<Error::IoError>(), nullptr) << unpacked.error();
  EXPECT_EQ(unpacked.error().get<Error::IoError>()->error, std::errc::is_a_directory);
}

}  // namespace backend::update::detail_unpack_test
