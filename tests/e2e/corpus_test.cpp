// Replays the corrupt-input corpus (tests/corpus/<format>/: inputs the fuzz
// harnesses found to break the tool once, and hand-made damaged files)
// through the built binary. Whatever the bytes, the tool ends normally: with
// status 0, or with 1 after its message, or, for PLY, with the PLY library's
// 255 after the library's own message. Never a signal, and in the sanitizer
// build never a sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;

struct CorpusFile {
  std::string format;  // the directory name, which is the -i format name
  std::string path;
};

void PrintTo(const CorpusFile& file, std::ostream* out) { *out << file.path; }

std::vector<CorpusFile> corpus_files() {
  std::vector<CorpusFile> files;
  const fs::path root = fs::path(TRILACE_TEST_DATA) / ".." / "corpus";
  for (const fs::directory_entry& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    for (const fs::directory_entry& file : fs::directory_iterator(dir.path())) {
      if (file.is_regular_file()) {
        files.push_back({dir.path().filename().string(), file.path().string()});
      }
    }
  }
  std::sort(files.begin(), files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
  return files;
}

std::string test_name(const testing::TestParamInfo<CorpusFile>& info) {
  std::string name = info.param.format + "_" + fs::path(info.param.path).filename().string();
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

class Corpus : public testing::TestWithParam<CorpusFile> {};

TEST_P(Corpus, EndsWithADocumentedStatusAndItsMessage) {
  const CorpusFile& input = GetParam();
  // The opener refuses names with ".gz" before it reads anything.
  ASSERT_FALSE(contains(input.path, ".gz")) << "rename " << input.path;
  testutil::TempDir dir;
  const testutil::RunResult run = testutil::run_trilace(
      {"-i" + input.format, "-i", input.path, "-osmb", "-o", dir.file("out.smb")});

  EXPECT_EQ(run.signal, 0) << run.err;
  switch (run.status) {
    case 0:
      break;
    case 1:
      EXPECT_TRUE(contains(run.err, "ERROR: ") || contains(run.err, "WARNING: ")) << run.err;
      break;
    case 255:
      // The PLY library words its own messages.
      EXPECT_EQ(input.format, "ply") << run.err;
      EXPECT_FALSE(run.err.empty());
      break;
    default:
      ADD_FAILURE() << "exit status " << run.status << "\n" << run.err;
  }
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    EXPECT_FALSE(contains(run.err, report)) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(corpus_files()), test_name);

}  // namespace
