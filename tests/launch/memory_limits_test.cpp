// Canvases and patterns the machine cannot hold: wmark gives no bitmap (no
// output file, or the white canvas for a pattern) instead of aborting or
// being killed. The child runs under an address-space limit, which the
// layer reads as the memory it has.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/job_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define WMARK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WMARK_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// wmark JOB OUT with at most `bytes` of address space.
int RunWmarkWithAddressLimit(const std::string& job, const std::string& out, rlim_t bytes) {
  std::string program = WMARK_BINARY;
  std::string jobArg = job, outArg = out;
  char* argv[] = {program.data(), jobArg.data(), outArg.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    execv(program.c_str(), argv);
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(MemoryLimits, WhatCannotBeHeldGivesNoBitmap) {
#ifdef WMARK_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#endif
  constexpr rlim_t kLimit = rlim_t{1} << 30;
  // The largest canvas the record allows: 3.2 GB of pixels.
  WatermarkJob largest = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&largest, 32767, 32767);
  wmark::test::SetPage(&largest, 32767, 32767);
  // A 36 MB canvas whose pattern, wider by a tile step of tens of thousands
  // of pixels, is not.
  WatermarkJob widePattern = wmark::test::DefaultJob();
  wmark::test::SetCanvas(&widePattern, 4000, 3000);
  wmark::test::SetPage(&widePattern, 4000, 3000);
  SetJobU16(&widePattern, kJob_fontSize, 1500);
  SetJobI16(&widePattern, kJob_placement, 7);
  wmark::test::SetText(&widePattern, u"WWWWWWWWWW");
  struct Case {
    const char* what;
    WatermarkJob job;
    bool written;  // the white canvas
  };
  const Case cases[] = {{"largest canvas", largest, false}, {"pattern too wide", widePattern, true}};
  for (const Case& c : cases) {
    const std::filesystem::path dir = wmark::test::FreshDir("memory-limits");
    wmark::test::WriteJob(dir / "job", c.job);
    EXPECT_EQ(RunWmarkWithAddressLimit((dir / "job").string(), (dir / "out.dib").string(), kLimit), 0) << c.what;
    ASSERT_EQ(std::filesystem::exists(dir / "out.dib"), c.written) << c.what;
    if (!c.written) continue;
    wmark::test::Bitmap bitmap;
    ASSERT_TRUE(wmark::test::DecodeOutput(wmark::test::ReadBytes(dir / "out.dib"), &bitmap)) << c.what;
    EXPECT_EQ(bitmap.width, 4000) << c.what;
    EXPECT_TRUE(std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(), [](std::uint8_t v) { return v == 0xFF; }))
        << c.what;
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
