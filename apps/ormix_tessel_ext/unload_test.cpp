// The built library as a host machine meets it: what it needs from the system to load at all, and
// what loading and unloading it leave behind. A test program of its own, so that nothing else in
// the process holds the library and each dlclose really unloads it.
//
// The host side is reached at the level of addresses, as a host written in any language would:
// the four exports by name, and the object's first interface through its table of functions
// (two destructor slots, then Init, setMemManager, GetInfo, Done).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::string text(static_cast<std::size_t>(file.tellg()), '\0');
  file.seekg(0);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

// ---- The dynamic section ---------------------------------------------------------------------

template <class T>
T read_at(std::string_view image, std::size_t offset) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) throw std::out_of_range("past the file's end");
  T value;
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

std::string text_at(std::string_view image, std::size_t offset) {
  if (offset >= image.size()) throw std::out_of_range("name past the file's end");
  const auto end = image.find('\0', offset);
  if (end == std::string_view::npos) throw std::out_of_range("name without its end");
  return std::string(image.substr(offset, end - offset));
}

struct Dependencies {
  std::vector<std::string> needed;       // DT_NEEDED, in order
  std::vector<std::string> search_path;  // DT_RUNPATH and DT_RPATH
  // The symbol versions asked of each library (the version-needs section): "libc.so.6" -> "GLIBC_2.34".
  std::multimap<std::string, std::string> versions;
};

// Reads a 64-bit little-endian ELF file's dynamic section and version needs through its section
// headers, whose offsets are file offsets.
Dependencies read_dependencies(std::string_view image) {
  const auto header = read_at<Elf64_Ehdr>(image, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    throw std::runtime_error("not a 64-bit ELF file");
  auto section = [&](std::size_t index) {
    if (index >= header.e_shnum) throw std::out_of_range("no such section");
    return read_at<Elf64_Shdr>(image, header.e_shoff + index * header.e_shentsize);
  };
  Dependencies found;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const auto s = section(i);
    if (s.sh_type == SHT_DYNAMIC) {
      const auto strings = section(s.sh_link).sh_offset;
      for (std::size_t at = s.sh_offset; at + sizeof(Elf64_Dyn) <= s.sh_offset + s.sh_size; at += sizeof(Elf64_Dyn)) {
        const auto entry = read_at<Elf64_Dyn>(image, at);
        if (entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_NEEDED) found.needed.push_back(text_at(image, strings + entry.d_un.d_val));
        if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH)
          found.search_path.push_back(text_at(image, strings + entry.d_un.d_val));
      }
    }
    if (s.sh_type == SHT_GNU_verneed) {
      const auto strings = section(s.sh_link).sh_offset;
      std::size_t need_at = s.sh_offset;
      for (;;) {
        const auto need = read_at<Elf64_Verneed>(image, need_at);
        const auto file = text_at(image, strings + need.vn_file);
        std::size_t aux_at = need_at + need.vn_aux;
        for (unsigned k = 0; k < need.vn_cnt; ++k) {
          const auto aux = read_at<Elf64_Vernaux>(image, aux_at);
          found.versions.emplace(file, text_at(image, strings + aux.vna_name));
          aux_at += aux.vna_next;
        }
        if (need.vn_next == 0) break;
        need_at += need.vn_next;
      }
    }
  }
  return found;
}

// "2.34" -> {2, 34}.
std::vector<int> version_numbers(std::string_view text) {
  std::vector<int> numbers;
  int value = 0;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      digits = true;
    } else if (c == '.' && digits) {
      numbers.push_back(value);
      value = 0;
      digits = false;
    } else {
      return {};
    }
  }
  if (digits) numbers.push_back(value);
  return numbers;
}

// The C and C++ run-times and the loader: what every Linux machine with libc6 2.34 and the C++
// run-time of GCC 12 has. Nothing else may be needed, and no search path may be set.
TEST(Library, NeedsOnlyTheCAndCxxRuntimes) {
  const auto found = read_dependencies(read_file(ORMIX_TESSEL_EXT_SO));
  const std::array<std::string_view, 5> allowed = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1",
                                                   "ld-linux-x86-64.so.2"};
  for (const auto& name : found.needed)
    EXPECT_NE(std::ranges::find(allowed, name), allowed.end()) << "needs " << name;
  for (std::string_view must : {"libc.so.6", "libstdc++.so.6"})
    EXPECT_NE(std::ranges::find(found.needed, must), found.needed.end()) << must;
  EXPECT_TRUE(found.search_path.empty()) << found.search_path.front();
}

// The newest symbol version asked of each run-time stays within the floor: glibc 2.34, and
// libstdc++ and libgcc_s of GCC 12.
TEST(Library, SymbolVersionsWithinTheFloor) {
  struct Floor {
    std::string_view prefix;
    std::vector<int> newest;
  };
  const std::map<std::string_view, std::vector<Floor>> floors = {
      {"libc.so.6", {{"GLIBC_", {2, 34}}}},
      {"libm.so.6", {{"GLIBC_", {2, 34}}}},
      {"ld-linux-x86-64.so.2", {{"GLIBC_", {2, 34}}}},
      {"libstdc++.so.6", {{"GLIBCXX_", {3, 4, 30}}, {"CXXABI_", {1, 3, 13}}}},
      {"libgcc_s.so.1", {{"GCC_", {12, 0, 0}}}},
  };
  const auto found = read_dependencies(read_file(ORMIX_TESSEL_EXT_SO));
  ASSERT_FALSE(found.versions.empty());
  for (const auto& [file, version] : found.versions) {
    SCOPED_TRACE(file + " " + version);
    const auto library = floors.find(file);
    ASSERT_NE(library, floors.end());
    const auto floor = std::ranges::find_if(library->second, [&](const Floor& f) { return version.starts_with(f.prefix); });
    ASSERT_NE(floor, library->second.end());
    const auto numbers = version_numbers(std::string_view(version).substr(floor->prefix.size()));
    ASSERT_FALSE(numbers.empty());
    EXPECT_LE(numbers, floor->newest);
  }
}

// ---- Load and unload -------------------------------------------------------------------------

// Every open descriptor of the process and what it names.
std::map<int, std::string> open_descriptors() {
  std::map<int, std::string> open;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = fs::read_symlink(entry.path(), error);
    open.emplace(std::stoi(entry.path().filename().string()), error ? std::string("?") : target.string());
  }
  return open;
}

// Bytes the program holds from the allocator: AddressSanitizer's count when it runs (its
// allocator stands in for malloc's, whose counters then stand still), malloc's otherwise.
std::size_t heap_in_use() {
  using Count = std::size_t (*)();
  static const auto sanitizer = reinterpret_cast<Count>(::dlsym(RTLD_DEFAULT, "__sanitizer_get_current_allocated_bytes"));
  if (sanitizer != nullptr) return sanitizer();
  const auto info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

using GetClassObject = long (*)(const void* name, void** object);
using DestroyObject = long (*)(void** object);
using GetClassNames = const void* (*)();
using SetPlatformCapabilities = int (*)(int);
// The object's first interface, by slot.
using InitSlot = bool (*)(void* self, void* connection);
using DoneSlot = void (*)(void* self);
constexpr std::size_t kInitSlot = 2;
constexpr std::size_t kDoneSlot = 5;

class LoadUnload : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("ormix-unload-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path log_file() const { return root_ / "ORMIX_KKT" / "1c_ext" / "logs" / "ormix_tessel_ext.log"; }

  // One host session: load, make an object, Init, Done, destroy it, unload. Whether the library's
  // log file was open while the object lived.
  bool cycle() {
    void* library = ::dlopen(ORMIX_TESSEL_EXT_SO, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(::dlerror());
    auto find = [&](const char* name) {
      void* address = ::dlsym(library, name);
      if (address == nullptr) throw std::runtime_error(std::string("no export ") + name);
      return address;
    };
    const auto names = reinterpret_cast<GetClassNames>(find("GetClassNames"));
    const auto capabilities = reinterpret_cast<SetPlatformCapabilities>(find("SetPlatformCapabilities"));
    const auto create = reinterpret_cast<GetClassObject>(find("GetClassObject"));
    const auto destroy = reinterpret_cast<DestroyObject>(find("DestroyObject"));

    EXPECT_EQ(capabilities(3), 1);
    void* object = nullptr;
    EXPECT_EQ(create(names(), &object), 1);  // the one class name is the whole list
    bool file_open = false;
    if (object != nullptr) {
      void** slots = *static_cast<void***>(object);
      std::array<void*, 4> connection{};  // opaque to the add-in, which never calls it
      EXPECT_TRUE(reinterpret_cast<InitSlot>(slots[kInitSlot])(object, connection.data()));
      for (const auto& [fd, target] : open_descriptors()) file_open = file_open || target == log_file().string();
      reinterpret_cast<DoneSlot>(slots[kDoneSlot])(object);
      EXPECT_EQ(destroy(&object), 0);
    }
    if (::dlclose(library) != 0) throw std::runtime_error(::dlerror());
    return file_open;
  }

  fs::path root_;
};

// 20 host sessions in one process: each unload really unmaps the library and closes every
// descriptor it opened (its log file among them), and the heap does not grow with the sessions.
// The log file keeps every session's last record: closing it at unload loses nothing.
TEST_F(LoadUnload, TwentyCyclesLeaveNothingBehind) {
  constexpr int kCycles = 20;
  // The C library's loader keeps a little more after each of the first few loads (its caches),
  // then nothing; the heap is compared from the end of these on.
  constexpr int kWarmUp = 5;
  // An unload that kept the loggers, the sinks and the file left about 2.4 KiB a cycle. Under
  // AddressSanitizer the C library's list of exit handlers grows by a 1 KiB block every few loads
  // of any library that has static destructors (a library of six static strings does the same),
  // about 0.3 KiB a cycle for this one: 1 KiB a cycle is allowed.
  constexpr std::size_t kHeapMargin = (kCycles - kWarmUp) * 1024;

  const auto descriptors_before = open_descriptors();
  std::vector<std::size_t> heap;
  heap.reserve(kCycles);
  bool descriptors_reported = false;
  for (int i = 1; i <= kCycles; ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i));
    EXPECT_TRUE(cycle()) << "the log file was not open while the object lived";
    EXPECT_EQ(::dlopen(ORMIX_TESSEL_EXT_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD), nullptr) << "still loaded";
    if (const auto descriptors = open_descriptors(); !descriptors_reported && descriptors != descriptors_before) {
      EXPECT_EQ(descriptors, descriptors_before);  // the first cycle that leaves one open
      descriptors_reported = true;
    }
    heap.push_back(heap_in_use());
  }
  std::string samples;
  for (auto bytes : heap) samples += std::to_string(bytes) + " ";
  EXPECT_LE(heap.back(), heap[kWarmUp - 1] + kHeapMargin) << "heap in use after each cycle: " << samples;

  const auto log = read_file(log_file());
  std::size_t destroyed = 0;
  const std::string_view record = "DEBUG [ormix_tessel_ext] DestroyObject\r\n";
  for (auto at = log.find(record); at != std::string::npos; at = log.find(record, at + record.size())) ++destroyed;
  EXPECT_EQ(destroyed, static_cast<std::size_t>(kCycles));
}

}  // namespace
